#!/usr/bin/env bash
# lintian on every package the deb test made: no error, and no warning or
# note but those listed here, each with why it stays. A listed tag lintian no
# longer reports fails too, so that the list says what holds.
#
# Usage: lintian_test.sh <folder of the .deb files>
# shellcheck source=SCRIPTDIR/../support/packaging_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/packaging_test.sh"

debs=$1
scratch_folder

# package: tag [its context as lintian prints it] | why it stays
accepted=(
  "volmira: spelling-error-in-binary Langage Language [usr/bin/volmira] | French: the window's texts in French"
  "volmira: spelling-error-in-binary gard guard [usr/bin/volmira] | French: \"gardée\" cut at its accent"
  # The compiler writes parts of a few of the setup's messages into the code
  # as immediate values: strings(1) sees them cut.
  "volmira: spelling-error-in-binary abov above [usr/bin/volmira] | \"clear_above\" cut by the compiler"
  "volmira-cli: spelling-error-in-binary abov above [usr/bin/volmira-cli] | \"clear_above\" cut by the compiler"
  "volmira-cli: spelling-error-in-binary anothe another [usr/bin/volmira-cli] | \"another\" cut by the compiler"
)
# The hardening flags come from dpkg-buildflags (CXXFLAGS, LDFLAGS), which a
# distribution's build passes to cmake when it configures; this project's
# Release build, the one CI and these tests make, keeps CMake's own flags.
for program in volmira volmira-cli volmira-board-sim; do
  accepted+=(
    "$program: hardening-no-bindnow [usr/bin/$program] | LDFLAGS of dpkg-buildflags"
    "$program: hardening-no-fortify-functions [usr/bin/$program] | CXXFLAGS of dpkg-buildflags"
  )
done

mapfile -t files < <(find "$debs" -maxdepth 1 -name '*.deb' | sort)
[ "${#files[@]}" -gt 0 ] || give_up "no .deb in $debs"

# lintian exits non-zero on an error; its report is what is judged here.
lintian --display-info --tag-display-limit 0 "${files[@]}" >"$work/report" 2>"$work/errors" || true
cat "$work/report"
# On its own error output only its caution about root, whom ctest may run as.
if grep -v '^running with root privileges is not recommended!$' "$work/errors" >"$work/other-errors"; then
  fail "lintian could not judge the packages: $(cat "$work/other-errors")"
fi
# "E: volmira-cli: some-tag context": the level, then the rest.
while read -r level rest; do
  case $level in
    E:) fail "lintian error: $rest" ;;
    W: | I:)
      known=no
      for row in "${accepted[@]+"${accepted[@]}"}"; do
        [ "${row%% |*}" = "$rest" ] && known=yes
      done
      [ $known = yes ] || fail "lintian ${level%:} not accounted for here: $rest"
      ;;
    N: | P: | X: | O: | "") ;;
    *) fail "lintian said: $level $rest" ;;
  esac
done <"$work/report"

for row in "${accepted[@]+"${accepted[@]}"}"; do
  tag=${row%% |*}
  # Only of the packages this build makes.
  compgen -G "$debs/${tag%%:*}_*.deb" >/dev/null || continue
  grep -Fq -- ": $tag" "$work/report" || fail "lintian no longer reports '$tag': drop it from the list"
done

finish "lintian: no error, and every warning and note accounted for (${#files[@]} packages)"
