#!/usr/bin/env bash
# Checks vemo-check's systemd units as a tree installs them (check-installed.sh
# passes the tree), as far as that goes without booting systemd:
# - systemd-analyze verify has nothing to say of the service and the timer,
#   with the tree's vemo-check and manual page in place of /usr's;
# - the service runs as root without any capability and hands it no file as a
#   credential (systemd passes a unit at most 1 MB of those, and the servers
#   file grows with the monitor window's history);
# - every path it names is a program of the tree or of an essential package, a
#   folder that one of its settings has systemd make, a file or folder that the
#   install lines of its header make, or the folder that Debian's
#   node_exporter reads;
# - its header's install lines, run as written, and a host key accepted as the
#   header says, give its command lines what they need: run twice as systemd
#   runs them (root without capabilities or new privileges, the unit's umask and
#   environment, its state folder, everything else of the tree read-only but the
#   folders it may write, a /tmp of its own), with a servers file over 1 MB, one
#   server that logs in with a password and one that refuses, they end in a
#   status the unit counts as success and leave the report alone and readable in
#   node_exporter's folder, where node_exporter, as its own user prometheus,
#   serves it. This needs root (to set up the sandbox) and the user prometheus;
#   without them it is left out, and said so.
#   check-units.sh ROOT
set -euo pipefail
root=$(cd "$1" && pwd)
fixture_server=$(cd "$(dirname "${BASH_SOURCE[0]}")/../fixtures" && pwd)/ssh_fixture_server.py
examples=$root/usr/share/doc/vemo/examples
service=$examples/vemo-check.service
unit=vemo-check.service
work=$(mktemp -d)
exporter=
cleanup() {
  [ -z "$exporter" ] || kill "$exporter" 2>/dev/null || true
  [ -z "${fixture_PID:-}" ] || kill "$fixture_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A setting's values, one a line, as the service file sets them.
setting() { sed -n "s/^$1=//p" "$service"; }
# Specifiers as systemd expands them for a system service; any other is left
# for the checks below to refuse.
expand() { sed -e "s|%S|/var/lib|g; s|%t|/run|g"; }
# The install lines of the service's header, one a line, without the "#".
install_lines() { sed -n 's/^#[[:space:]]*\(install .*\)$/\1/p' "$service"; }

mkdir "$work/units"
sed "s|/usr/bin/vemo-check|$root/usr/bin/vemo-check|g" "$service" >"$work/units/$unit"
cp "$examples/vemo-check.timer" "$work/units/"
out=$(cd "$work/units" && MANPATH=$root/usr/share/man systemd-analyze verify "./$unit" ./vemo-check.timer 2>&1) &&
  [ -z "$out" ] || fail "systemd-analyze verify: $out"

# Root, owner of /etc/vemo and of the textfile folder, with no capability.
{ [ -z "$(setting User)" ] || [ "$(setting User)" = root ]; } && [ "$(setting DynamicUser | tail -1)" != yes ] ||
  fail "$unit does not run as root"
[ "$(grep '^CapabilityBoundingSet=' "$service" | tail -1)" = CapabilityBoundingSet= ] ||
  fail "$unit keeps capabilities: $(grep '^CapabilityBoundingSet=' "$service" || echo no CapabilityBoundingSet=)"
[ -z "$(setting AmbientCapabilities)" ] || fail "$unit grants ambient capabilities"
[ "$(setting NoNewPrivileges)" = yes ] || fail "$unit allows new privileges"
! grep -qE '^(LoadCredential|LoadCredentialEncrypted|SetCredential|SetCredentialEncrypted|ImportCredential)=' \
  "$service" || fail "$unit takes credentials, of which systemd passes at most 1 MB"
! grep -E '^[A-Za-z]+=' "$service" | expand | grep -q '%[A-Za-z]' ||
  fail "$unit uses a specifier this check does not know: $(grep -E '^[A-Za-z]+=.*%[A-Za-z]' "$service")"

textfiles=$(prometheus-node-exporter --help 2>&1 |
  sed -n 's/.*--collector\.textfile\.directory="\([^"]*\)".*/\1/p')
[ -n "$textfiles" ] || fail "no textfile folder in prometheus-node-exporter --help"
dpkg -L prometheus-node-exporter | grep -qx "$textfiles" ||
  fail "prometheus-node-exporter does not make its textfile folder $textfiles"
made=()
for s in $(setting StateDirectory); do made+=("/var/lib/$s"); done
[ -n "$(install_lines)" ] || fail "$unit has no install lines in its header"
while read -r -a words; do
  for word in "${words[@]}"; do [ "${word#/}" = "$word" ] || made+=("$word"); done
done < <(install_lines)
under() {
  local path=$1 folder
  shift
  for folder in "$@"; do
    [ "$path" = "$folder" ] || [ "${path#"$folder"/}" != "$path" ] && return 0
  done
  return 1
}
while read -r path; do
  if [ -x "$root$path" ] && [ ! -d "$root$path" ]; then continue; fi
  if [ -x "$path" ] && [ ! -d "$path" ]; then
    package=$(dpkg -S "$path" 2>/dev/null | cut -d: -f1) || fail "$unit runs $path of no package"
    [ "$(dpkg-query -W -f='${Essential}' "$package")" = yes ] ||
      fail "$unit runs $path of $package, which is not essential"
    continue
  fi
  under "$path" "${made[@]}" "$textfiles" ||
    fail "$unit names $path, which neither the package, its settings nor its install lines make"
done < <(grep -E '^[A-Za-z]+=' "$service" | sed 's/^[A-Za-z]*=//' | expand | tr ' :=' '\n\n\n' |
  sed 's/^[-+@!]*//' | grep '^/' | sort -u)

if [ "$(id -u)" -ne 0 ] || ! getent passwd prometheus >/dev/null; then
  echo "units: verified, root without capabilities, paths in place; their run needs root and the user prometheus, left out"
  exit 0
fi

# The run. The unit's files and folders live under $sim at their own paths.
sim=$work/sim
umask 022 # systemd's, for the folders above the ones it makes
chmod 0755 "$work"
mkdir -p "$sim/usr/bin"
chmod -R 0755 "$sim"
# The tree's program, where the sandbox reaches it (the tree may be private).
install -m 0755 "$root/usr/bin/vemo-check" "$sim/usr/bin/vemo-check"
place() {
  sed -E -e "s#/usr/bin/vemo-check#$sim/usr/bin/vemo-check#g" \
    -e "s#(^|[ =:-])/(etc|var|run|srv)/#\1$sim/\2/#g"
}
mode() { setting "$1" | tail -1 | grep . || echo "$2"; }
# The textfile folder as prometheus-node-exporter makes it.
install -d -o "$(stat -c %U "$textfiles")" -g "$(stat -c %G "$textfiles")" -m "$(stat -c %a "$textfiles")" \
  "$sim$textfiles"

# One server that logs in with a password and answers, one whose port refuses
# (so the run is CRITICAL), and a history that makes the file outgrow 1 MB.
password=vemo-unit-pw
mkdir "$work/fixture"
printf '98765.43 1.00\n' >"$work/fixture/uptime"
printf 'Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n      1046528 blocks super 1.2 [2/2] [UU]\n\nunused devices: <none>\n' \
  >"$work/fixture/mdstat"
/usr/bin/python3 "$fixture_server" --make-key "$work/host_key"
coproc fixture {
  FIXTURE_PASSWORD=$password exec /usr/bin/python3 "$fixture_server" --folder "$work/fixture" \
    --host-key "$work/host_key" 2>"$work/fixture.log"
}
read -r -t 30 ready port _ <&"${fixture[0]}" && [ "$ready" = READY ] ||
  fail "the fixture server did not start: $(cat "$work/fixture.log")"
refused=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The stored password: each code XORed with the password's length.
scrambled=
for ((i = 0; i < ${#password}; i++)); do
  scrambled+=$(printf '%02x' $(($(printf '%d' "'${password:i:1}") ^ ${#password})))
done
sqlite3 "$work/Servers.mdb" "CREATE TABLE Server (ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Domain TEXT NOT NULL UNIQUE, ServerHost TEXT, SSHPort TEXT, ServerPassword BLOB, RAID_Status TEXT);
  INSERT INTO Server (Domain, ServerHost, SSHPort, ServerPassword, RAID_Status)
    VALUES ('up.example', '127.0.0.1', '$port', X'$scrambled', ''),
           ('down.example', '127.0.0.1', '$refused', X'$scrambled', '');
  CREATE TABLE History (ID INTEGER PRIMARY KEY, Entry BLOB);
  INSERT INTO History (Entry) VALUES (zeroblob(600000)), (zeroblob(600000));"
[ "$(stat -c %s "$work/Servers.mdb")" -gt $((1024 * 1024)) ] || fail "the servers file is not over 1 MB"

# The header's install lines as written, from where the servers file lies.
while read -r line; do
  read -r -a command <<<"$(place <<<"$line")"
  (cd "$work" && "${command[@]}") || fail "install line: $line"
done < <(install_lines)
# The host key, accepted as the header says (the password typed, the key
# taken with "y"), into the PuTTY folder it names, which must be the unit's.
puttydir=$(sed -n 's/^#.*PUTTYDIR=\([^ ]*\) plink .*/\1/p' "$service")
[ -n "$puttydir" ] || fail "$unit does not say how to accept a host key"
setting Environment | expand | grep -qx "PUTTYDIR=$puttydir" ||
  fail "the host keys go to $puttydir, which is not the unit's PUTTYDIR"
(umask 077 && printf '%s\n' "$password" >"$work/password")
printf 'y\n' | PUTTYDIR=$(place <<<"$puttydir") plink -pwfile "$work/password" -P "$port" root@127.0.0.1 exit \
  >"$work/out" 2>&1 || fail "accepting the host key: $(cat "$work/out")"

# The sandbox: a mount namespace in which, under ProtectSystem=strict, the
# tree is read-only but for the folders the unit may write, and, under
# PrivateTmp=, /tmp and /var/tmp are empty and its own; there root drops every
# capability and the right to gain one, and runs the command line with the
# unit's umask and nothing but its environment.
cat >"$work/sandbox.sh" <<'EOF'
set -euo pipefail
work=$1 sim=$2 strict=$3 private_tmp=$4 umask=$5
shift 5
writable=()
while [ "$1" != -- ]; do writable+=("$1"); shift; done
shift
if [ "$private_tmp" = yes ]; then
  exec 9<"$work"
  for t in /tmp /var/tmp; do mount -t tmpfs -o mode=1777 tmpfs "$t"; done
  mkdir -p "$work"
  mount --no-canonicalize --bind /proc/self/fd/9 "$work"
  exec 9<&-
fi
if [ "$strict" = yes ]; then
  mount --bind "$sim" "$sim"
  mount -o remount,bind,ro "$sim"
  for w in "${writable[@]}"; do
    mount --bind "$w" "$w"
    mount -o remount,bind,rw "$w"
  done
fi
mapfile -t environment <"$work/environment"
cd /
umask "$umask"
exec setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all --no-new-privs \
  env -i "${environment[@]}" "$@"
EOF
# No HOME: systemd sets none for a unit without User=.
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
while read -r assignment; do environment+=("$assignment"); done < <(setting Environment | expand | place)
printf '%s\n' "${environment[@]}" >"$work/environment"
writable=()
for s in $(setting StateDirectory); do writable+=("$sim/var/lib/$s"); done
for w in $(setting ReadWritePaths | expand); do
  path=$(place <<<"${w#-}")
  if [ ! -e "$path" ]; then
    [ "${w:0:1}" = - ] || fail "ReadWritePaths=$w does not exist"
    continue # as systemd leaves it out
  fi
  writable+=("$path")
done
strict=no private_tmp=no
[ "$(setting ProtectSystem | tail -1)" = strict ] && strict=yes
[ "$(setting PrivateTmp | tail -1)" = yes ] && private_tmp=yes
succeeds=" 0 $(setting SuccessExitStatus | tr '\n' ' ') "
for run in 1 2; do
  # The start: the state folders, made or kept, with their mode.
  for s in $(setting StateDirectory); do
    install -d -m "$(mode StateDirectoryMode 0755)" "$sim/var/lib/$s"
  done
  while read -r key line; do
    read -r -a command <<<"$(expand <<<"$line" | place)"
    prefix=${command[0]%%/*}
    command[0]=${command[0]#"$prefix"}
    [ -z "${prefix//-/}" ] || fail "$key=$line: this check cannot run the prefix $prefix"
    status=0
    unshare --mount --propagation private bash "$work/sandbox.sh" "$work" "$sim" "$strict" "$private_tmp" \
      "$(mode UMask 0022)" "${writable[@]}" -- "${command[@]}" </dev/null >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || [ -n "$prefix" ] ||
      { [ "$key" = ExecStart ] && [ "${succeeds/ $status /}" != "$succeeds" ]; } ||
      fail "run $run: $key=$line ends with $status: $(cat "$work/out")"
  done < <(sed -n 's/^\(ExecStartPre\|ExecStart\|ExecStartPost\)=/\1 /p' "$service")
done

# The report replaced whole: no temporary file left beside it, readable by all.
report=$(ls -A "$sim$textfiles")
[ "$report" = vemo.prom ] || fail "the textfile folder holds: $report"
[ "$(stat -c %a "$sim$textfiles/vemo.prom")" = 644 ] ||
  fail "the report has mode $(stat -c %a "$sim$textfiles/vemo.prom")"

# node_exporter as Debian runs it, from its folder in $sim.
listen=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setpriv --reuid=prometheus --regid=prometheus --init-groups prometheus-node-exporter \
  --web.listen-address="127.0.0.1:$listen" --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$sim$textfiles" >"$work/exporter.log" 2>&1 &
exporter=$!
scraped=
for _ in $(seq 300); do
  scraped=$(/usr/bin/python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
    "http://127.0.0.1:$listen/metrics" 2>/dev/null) && break
  kill -0 "$exporter" 2>/dev/null || fail "node_exporter ended: $(cat "$work/exporter.log")"
  sleep 0.1
done
for line in 'vemo_up{domain="up.example"} 1' 'vemo_uptime_seconds{domain="up.example"} 98765' \
  'vemo_up{domain="down.example"} 0' 'vemo_check_success 1' 'node_textfile_scrape_error 0'; do
  grep -qxF "$line" <<<"$scraped" ||
    fail "node_exporter does not serve $line: $(grep -E '^(vemo|node_textfile)' <<<"$scraped"; cat "$work/exporter.log")"
done
echo "units: verified, root without capabilities, paths in place, two runs' report served by node_exporter as prometheus"
