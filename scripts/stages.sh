# Sourced by the scripts in this folder. `stage <name>` ends the stage before
# it and starts <name>; each stage prints its time when it ends, and the last
# one ends with the script, passed or failed. With VOLMIRA_STAGE_TIMES naming a
# file (.ci/run sets it), each stage also appends "<name><TAB><seconds><TAB>
# passed|failed" to it, so that the run's table shows where the time went even
# when a stage failed. This takes the script's EXIT trap; a script that needs
# more on exit defines volmira_after_stages, called with the exit status.

volmira_stage_name=""
volmira_stage_start=0

stage() {
  volmira_stage_end passed
  volmira_stage_name=$1
  volmira_stage_start=$SECONDS
  echo "==== $1"
}

volmira_stage_end() {
  [ -n "$volmira_stage_name" ] || return 0
  local took=$((SECONDS - volmira_stage_start))
  echo "==== $volmira_stage_name: $took s, $1"
  if [ -n "${VOLMIRA_STAGE_TIMES:-}" ]; then
    printf '%s\t%s\t%s\n' "$volmira_stage_name" "$took" "$1" >>"$VOLMIRA_STAGE_TIMES" || true
  fi
  volmira_stage_name=""
}

volmira_stages_exit() {
  local status=$?
  volmira_stage_end "$([ "$status" -eq 0 ] && echo passed || echo failed)"
  if declare -F volmira_after_stages >/dev/null; then
    volmira_after_stages "$status"
  fi
  return "$status"
}
trap volmira_stages_exit EXIT
