// The first connection: what ConnectFirst() says when it cannot be made,
// whether it goes on trying, and what the process keeps of its own; a
// refused login or certificate met later, which ends publishing.

#include <csignal>
#include <filesystem>

#include "publisher_fixture.h"

namespace volmira::mqtt {
namespace {

using test::BrokerSetup;
using test::MosquittoBroker;

TEST(PublisherConnection, ConnectsWithTlsAndLogin) {
  MosquittoBroker broker(BrokerSetup{.passwords = true, .tls = true});
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    PublisherOptions options = OptionsFor(broker);
    options.url = broker.TlsUrl(host);
    options.caFile = broker.CaFile();
    options.username = test::kBrokerUser;
    options.password = test::kBrokerPassword;
    MqttPublisher publisher(options);
    EXPECT_EQ(publisher.ConnectFirst(), std::nullopt) << host;
  }
}

TEST(PublisherConnection, ShowsAClientCertificateWhenTheBrokerWantsOne) {
  MosquittoBroker broker(BrokerSetup{.tls = true, .clientCertificates = true});
  PublisherOptions options = OptionsFor(broker);
  options.url = broker.TlsUrl();
  options.caFile = broker.CaFile();
  {
    MqttPublisher publisher(options);
    const std::optional<FirstFailure> error = publisher.ConnectFirst();
    ASSERT_TRUE(error);
    // OpenSSL's words come with it or not, as libmosquitto logs them in time.
    EXPECT_NE(error->text.find("the TLS handshake with the broker at 127.0.0.1:" +
                               std::to_string(broker.TlsPort()) + " failed"),
              std::string::npos)
        << error->text;
  }
  options.certFile = broker.ClientCertFile();
  options.keyFile = broker.ClientKeyFile();
  MqttPublisher publisher(options);
  EXPECT_EQ(publisher.ConnectFirst(), std::nullopt);
}

TEST(PublisherConnection, FirstFailureIsToldInWords) {
  MosquittoBroker broker(BrokerSetup{.passwords = true, .tls = true});
  const test::RefusingPort refusing;
  // A label of 64 letters is no DNS name: the resolver refuses it without
  // asking a server, so the case holds on a machine with no network too.
  const std::string noSuchHost = std::string(64, 'a') + ".invalid";
  struct Case {
    const char* what;
    std::function<void(PublisherOptions&)> change;
    const char* saying;
    bool retrying;  // the broker could come or change; false: nothing will mend it
  };
  const Case cases[] = {
      {"unknown host", [&](PublisherOptions& o) { o.url = "mqtt://" + noSuchHost + ":1883"; },
       "cannot find the broker's host "
       "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       ".invalid\"",
       false},
      {"refused",
       [&](PublisherOptions& o) { o.url = "mqtt://127.0.0.1:" + std::to_string(refusing.Port()); },
       "refused the connection", true},
      {"wrong password",
       [](PublisherOptions& o) {
         o.username = test::kBrokerUser;
         o.password = "wrong";
       },
       "refused the login: Connection Refused: not authorised.", false},
      {"no login", [](PublisherOptions&) {}, "refused the login", false},
      {"CA that did not sign",
       [&](PublisherOptions& o) {
         o.url = broker.TlsUrl();
         o.caFile = broker.OtherCaFile();
         o.username = test::kBrokerUser;
         o.password = test::kBrokerPassword;
       },
       "TLS certificate at 127.0.0.1", false},
      // The test's CA is none of the system's, which are used without one.
      {"no CA file",
       [&](PublisherOptions& o) {
         o.url = broker.TlsUrl();
         o.username = test::kBrokerUser;
         o.password = test::kBrokerPassword;
       },
       "did not verify against the system's CA certificates", false},
      {"client certificate, no CA file",
       [&](PublisherOptions& o) {
         o.url = broker.TlsUrl();
         o.certFile = broker.ClientCertFile();
         o.keyFile = broker.ClientKeyFile();
       },
       "did not verify against the system's CA certificates", false},
      {"plain MQTT to the TLS port",
       [&](PublisherOptions& o) { o.url = "mqtt://127.0.0.1:" + std::to_string(broker.TlsPort()); },
       "closed the connection before accepting it (a TLS port needs mqtts://)", true},
  };
  for (const Case& c : cases) {
    PublisherOptions options = OptionsFor(broker);
    c.change(options);
    ProblemLog problems;
    MqttPublisher publisher(options, problems.Callback());
    const std::optional<FirstFailure> error = publisher.ConnectFirst();
    ASSERT_TRUE(error) << c.what;
    EXPECT_NE(error->text.find(c.saying), std::string::npos) << c.what << ": " << error->text;
    EXPECT_EQ(error->retrying, c.retrying) << c.what;
    EXPECT_FALSE(publisher.Connected()) << c.what;
    publisher.Stop();
    // Told to the caller of ConnectFirst(), not a second time.
    EXPECT_EQ(problems.Texts(), std::vector<std::string>{}) << c.what;
  }
}

TEST(PublisherConnection, ACertificateThatDidNotVerifySaysSo) {
  MosquittoBroker broker(BrokerSetup{.tls = true});
  PublisherOptions options = OptionsFor(broker);
  options.url = broker.TlsUrl();
  options.caFile = broker.OtherCaFile();
  MqttPublisher publisher(options);
  const std::optional<FirstFailure> error = publisher.ConnectFirst();
  ASSERT_TRUE(error);
  EXPECT_NE(error->text.find("did not verify against " + broker.OtherCaFile().string()),
            std::string::npos)
      << error->text;
  EXPECT_NE(error->text.find("certificate verify failed"), std::string::npos) << error->text;
}

// libmosquitto sets SIGPIPE to be ignored for the whole process when it
// makes a client; the publisher must leave the process as it found it.
TEST(PublisherConnection, LeavesTheProcessSigpipeHandlingAlone) {
  MosquittoBroker broker;
  struct sigaction before {};
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGPIPE, &defaults, &before), 0);
  {
    MqttPublisher publisher(OptionsFor(broker));
    EXPECT_EQ(publisher.ConnectFirst(), std::nullopt);
    struct sigaction during {};
    sigaction(SIGPIPE, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_DFL);
  }
  struct sigaction after {};
  sigaction(SIGPIPE, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST(PublisherConnection, StartRetriesUntilTheBrokerComes) {
  MosquittoBroker broker;
  broker.Stop();
  ProblemLog problems;
  MqttPublisher publisher(OptionsFor(broker), problems.Callback());
  publisher.Start();
  EXPECT_EQ(problems.CountOnceAtLeast("refused the connection", 1), 1u);
  broker.Start();
  ASSERT_TRUE(Eventually([&] { return publisher.Connected(); }));
  EXPECT_EQ(problems.CountOnceAtLeast("connected to the broker at", 1), 1u);
  EXPECT_EQ(problems.CountOnceAtLeast("refused the connection", 1), 1u);
}

// A machine that boots before its broker: the first attempt fails, the
// caller hears it, and the thread connects once the broker comes.
TEST(PublisherConnection, ConnectFirstGoesOnTryingWhileTheBrokerIsAway) {
  MosquittoBroker broker;
  broker.Stop();
  ProblemLog problems;
  MqttPublisher publisher(OptionsFor(broker), problems.Callback());
  const std::optional<FirstFailure> error = publisher.ConnectFirst();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->retrying) << error->text;
  broker.Start();
  ASSERT_TRUE(Eventually([&] { return publisher.Connected(); }));
  EXPECT_EQ(problems.CountOnceAtLeast("connected", 1), 1u);
  // Said by the caller, not again by the thread; and this is no return.
  EXPECT_EQ(problems.Texts(),
            std::vector<std::string>{"MQTT: connected to the broker at 127.0.0.1:" +
                                     std::to_string(broker.Port())});
}

// What worked at start stops working while the publisher runs: it is said
// once, with what ended it, and publishing ends for good.
TEST(PublisherConnection, ALoginOrCertificateRefusedLaterEndsPublishing) {
  struct Case {
    const char* what;
    BrokerSetup setup;
    // Done to the stopped broker's folder.
    std::function<void(const MosquittoBroker&)> change;
    const char* saying;
  };
  const Case cases[] = {
      {"password changed", BrokerSetup{.passwords = true},
       [](const MosquittoBroker& broker) {
         test::RunProgram({"/usr/bin/mosquitto_passwd", "-b", "-c",
                           (broker.Dir() / "passwords").string(), test::kBrokerUser, "changed"});
       },
       "refused the login: Connection Refused: not authorised."},
      {"certificate from another CA", BrokerSetup{.tls = true},
       [](const MosquittoBroker& broker) {
         const auto copy = std::filesystem::copy_options::overwrite_existing;
         std::filesystem::copy_file(broker.OtherCaFile(), broker.Dir() / "server.crt", copy);
         std::filesystem::copy_file(broker.Dir() / "other-ca.key", broker.Dir() / "server.key",
                                    copy);
       },
       "certificate verify failed"},
  };
  for (const Case& c : cases) {
    MosquittoBroker broker(c.setup);
    PublisherOptions options = OptionsFor(broker);
    if (c.setup.passwords) {
      options.username = test::kBrokerUser;
      options.password = test::kBrokerPassword;
    }
    if (c.setup.tls) {
      options.url = broker.TlsUrl();
      options.caFile = broker.CaFile();
    }
    ProblemLog problems;
    MqttPublisher publisher(options, problems.Callback());
    ASSERT_EQ(publisher.ConnectFirst(), std::nullopt) << c.what;
    EXPECT_EQ(publisher.GaveUp(), std::nullopt) << c.what;
    broker.Stop();
    c.change(broker);
    broker.Start();
    ASSERT_EQ(problems.CountOnceAtLeast("publishing stops", 1), 1u) << c.what;
    ASSERT_TRUE(Eventually([&] { return publisher.GaveUp().has_value(); })) << c.what;
    EXPECT_NE(publisher.GaveUp()->find(c.saying), std::string::npos)
        << c.what << ": " << *publisher.GaveUp();
    // Nothing will send them: they are not counted as dropped on the way.
    const std::uint64_t dropped = publisher.DroppedTotal();
    const std::size_t pending = publisher.Pending();
    for (int i = 0; i < 100; ++i) publisher.Publish(CsvRow{});
    EXPECT_EQ(publisher.DroppedTotal(), dropped) << c.what;
    EXPECT_EQ(publisher.Pending(), pending) << c.what;
    publisher.Stop();
    EXPECT_EQ(problems.CountOnceAtLeast("publishing stops", 1), 1u) << c.what;
    EXPECT_FALSE(publisher.Connected()) << c.what;
  }
}

}  // namespace
}  // namespace volmira::mqtt
