// Which failures trying again can mend, told from what the failing call
// said: a broker away or a resolver not ready passes, a refused login, a
// certificate that does not verify and a name that does not exist do not.

#include "mqtt/connection_error.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netdb.h>

#include <cerrno>
#include <string>

namespace volmira::mqtt {
namespace {

struct KindCase {
  const char* what;
  ConnectionFailure failure;
  FailureKind kind;
};

class FailureKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(FailureKindTest, ComesFromTheFailingCall) {
  EXPECT_EQ(ClassifyFailure(GetParam().failure), GetParam().kind) << GetParam().what;
}

ConnectionFailure Failure(int result, int systemError, int connackCode = -1,
                          std::string tlsLog = {}) {
  return ConnectionFailure{result, systemError, connackCode, std::move(tlsLog), true};
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureKindTest,
    ::testing::Values(
        KindCase{"bad user name or password", Failure(MOSQ_ERR_SUCCESS, 0, 4),
                 FailureKind::kLoginRefused},
        KindCase{"not authorised", Failure(MOSQ_ERR_SUCCESS, 0, 5), FailureKind::kLoginRefused},
        KindCase{"server unavailable", Failure(MOSQ_ERR_SUCCESS, 0, 3), FailureKind::kPassing},
        KindCase{"no such host", Failure(MOSQ_ERR_EAI, EAI_NONAME), FailureKind::kNoSuchHost},
        KindCase{"resolver not ready", Failure(MOSQ_ERR_EAI, EAI_AGAIN), FailureKind::kPassing},
        KindCase{"resolver failed", Failure(MOSQ_ERR_EAI, EAI_FAIL), FailureKind::kPassing},
        KindCase{"refused", Failure(MOSQ_ERR_ERRNO, ECONNREFUSED), FailureKind::kPassing},
        KindCase{"no route", Failure(MOSQ_ERR_ERRNO, EHOSTUNREACH), FailureKind::kPassing},
        KindCase{"closed while connecting", Failure(MOSQ_ERR_CONN_LOST, 0), FailureKind::kPassing},
        KindCase{"certificate did not verify",
                 Failure(MOSQ_ERR_TLS, 0, -1,
                         "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify "
                         "failed"),
                 FailureKind::kCertificateRefused},
        KindCase{"another TLS error",
                 Failure(MOSQ_ERR_TLS, 0, -1,
                         "OpenSSL Error[0]: error:0A00010B:SSL routines::wrong version number"),
                 FailureKind::kPassing}));

}  // namespace
}  // namespace volmira::mqtt
