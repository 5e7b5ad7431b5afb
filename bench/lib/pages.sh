# The project that the page benchmarks read (bench/compare-nginx.sh,
# bench/case-page-callgrind.sh), made through the program's own routes:
# sourced, not run. It defines
#
#   pages_base WORK              the base folder WORK/base: the repository's
#                                templates, migrations and static files
#   pages_admin BUILD WORK       the account "bench" (an administrator) in
#                                WORK/data; its password in $pages_password
#   pages_start BUILD WORK [PREFIX...]   the server on a free port of
#                                127.0.0.1 ($pages_url, $pages_pid), started
#                                under PREFIX (taskset, valgrind) when given
#   pages_stop                   stops it
#   pages_signin                 signs in as "bench": $pages_cookie
#   pages_project                the public project "Bench" with 30 cases
#                                (the first, "Case 00", with a Markdown
#                                description and 10 steps), 4 sequences and
#                                40 protocols of the first case
#
# and the paths of the pages measured: $pages_case, $pages_dashboard,
# $pages_list, $pages_json.

pages_case="/bench/Bench/testcases/Case%2000/"
pages_dashboard="/bench/Bench/dashboard/"
pages_list="/bench/Bench/testcases/"
pages_json="/bench/Bench/testcases/json"

pages_free_port() {
  node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

pages_base() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "$1/base"
  cp -r "$root/templates" "$root/migrations" "$root/static" "$1/base/"
}

pages_admin() {
  pages_password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
  VNX_ADMIN_PASSWORD=$pages_password "$1/bin/vnx-admin" -basepath "$2/base" -data-dir "$2/data" \
    -name bench -email bench@localhost -display-name "Bench User" >/dev/null 2>"$2/admin.log" ||
    { cat "$2/admin.log" >&2; return 1; }
}

pages_start() {
  local build=$1 work=$2
  shift 2
  local port
  port=$(pages_free_port)
  "$@" "$build/bin/vnx" -config-path /nonexistent -basepath "$work/base" -data-dir "$work/data" \
    -host 127.0.0.1 -port "$port" 2>"$work/vnx.log" &
  pages_pid=$!
  pages_url="http://127.0.0.1:$port"
  for _ in $(seq 1 1200); do
    curl -fs -o /dev/null "$pages_url/about" && return 0
    kill -0 "$pages_pid" 2>/dev/null || { cat "$work/vnx.log" >&2; return 1; }
    sleep 0.1
  done
  echo "the server did not answer" >&2
  return 1
}

pages_stop() {
  if [ -n "${pages_pid:-}" ]; then
    kill "$pages_pid" 2>/dev/null || true
    wait "$pages_pid" 2>/dev/null || true
  fi
  pages_pid=
}

pages_signin() {
  pages_cookie=$(curl -fs -o /dev/null -D - --data-urlencode "inputIdentifier=bench" \
    --data-urlencode "inputPassword=$pages_password" "$pages_url/signin" |
    tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' | head -1)
  [ -n "$pages_cookie" ] || { echo "signing in failed" >&2; return 1; }
}

pages_project() {
  local c=(-fs -o /dev/null -H "Cookie: $pages_cookie")
  curl "${c[@]}" --data-urlencode "inputProjectName=Bench" --data-urlencode "inputProjectDesc=Pages under load" \
    --data-urlencode "optionsProjectVisibility=public" "$pages_url/projects/save" ||
    { echo "creating the project failed" >&2; return 1; }
  local i steps description json
  for i in $(seq -w 0 29); do
    steps=
    description="Case $i of the benchmark."
    if [ "$i" = 00 ]; then
      description='A case with a **Markdown** description:\n\n- a list of _two_ items\n- with `code`\n\nand a [link](https://example.com/).'
      steps=$(for s in $(seq 1 10); do
        printf '{"ID":%d,"actual":"Open the **dialog** number %d and fill in every field of it","expected":"The dialog %d closes and the list shows the _new_ entry with its values"}' "$s" "$s" "$s"
        if [ "$s" -lt 10 ]; then printf ","; fi
      done)
    fi
    json=$(printf '{"inputTestCaseName":"Case %s","inputTestCaseDescription":"%s","inputTestCasePreconditions":[],"inputTestCaseSUTVersions":{},"inputHours":0,"inputMinutes":30,"inputSteps":[%s],"inputLabels":[]}' \
      "$i" "$description" "$steps")
    curl "${c[@]}" -H "Content-Type: application/json" --data-binary "$json" "$pages_url/bench/Bench/testcases/save" ||
      { echo "creating case $i failed" >&2; return 1; }
  done
  for i in 1 2 3 4; do
    curl "${c[@]}" --data-urlencode "inputTestSequenceName=Sequence $i" \
      --data-urlencode "inputTestSequenceDescription=Runs three cases" \
      --data-urlencode "inputTestSequencePreconditions=[]" \
      --data-urlencode "inputTestSequenceTestCase=Case 0$i/Case 1$i/Case 2$i" \
      --data-urlencode "inputTestSequenceLabels=[]" "$pages_url/bench/Bench/testsequences/save" ||
      { echo "creating sequence $i failed" >&2; return 1; }
  done
  local step_list protocol
  step_list=$(for s in $(seq 1 10); do
    printf '{"NeededTime":{"hours":0,"minutes":1,"seconds":%d},"ObservedBehavior":"Saw %d","Result":1,"Comment":"","Visited":true}' "$s" "$s"
    if [ "$s" -lt 10 ]; then printf ","; fi
  done)
  for i in $(seq 1 40); do
    protocol=$(printf '{"TestVersion":{"Owner":"bench","Project":"Bench","Test":"Case 00","isCase":"true","TestVersion":"1"},"ProtocolNr":0,"SUTVersion":"","SUTVariant":"","ExecutionDate":"0001-01-01T00:00:00Z","UserName":"","IsAnonymous":false,"PreconditionResults":[],"StepProtocols":[%s],"Result":%d,"Comment":"Run %d","OtherNeededTime":{"hours":0,"minutes":0,"seconds":30}}' \
      "$step_list" $((i % 3 + 1)) "$i")
    curl "${c[@]}" -H "Origin: $pages_url" --data-urlencode "fragment=true" --data-urlencode "step=11" \
      --data-urlencode 'duration={"hours":0,"minutes":3,"seconds":0}' --data-urlencode "caseProtocol=$protocol" \
      "$pages_url/bench/Bench/testcases/Case%2000/execute" ||
      { echo "saving protocol $i failed" >&2; return 1; }
  done
}
