#!/usr/bin/env bash
# Checks vemo-check's systemd units as a tree installs them (check-installed.sh
# passes the tree), as far as that goes without booting systemd:
# - systemd-analyze verify has nothing to say of the service and the timer,
#   with the tree's vemo-check and manual page in place of /usr's;
# - the service runs as a dynamic user or as an account that exists without
#   the package making one;
# - every path it names is a program of the tree or of an essential package, a
#   folder that one of its own settings has systemd make, a file it is given
#   by LoadCredential= from where its instructions say, or the folder that
#   Debian's node_exporter reads;
# - its command lines, run twice as systemd runs them (another user, the
#   unit's umask, its folders with their modes, its credentials as that user's
#   0400 copies; the "+" line as root), end in a status the unit counts as
#   success and leave a report that node_exporter, as its own user prometheus
#   and from its textfile folder, serves. This needs root (to be other users)
#   and the user prometheus; without them it is left out, and said so.
#   check-units.sh ROOT
set -euo pipefail
root=$(cd "$1" && pwd)
examples=$root/usr/share/doc/vemo/examples
service=$examples/vemo-check.service
unit=vemo-check.service
work=$(mktemp -d)
exporter=
cleanup() {
  [ -z "$exporter" ] || kill "$exporter" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A setting's values, one a line, as the service file sets them.
setting() { sed -n "s/^$1=//p" "$service"; }
# Specifiers as systemd expands them for a system service.
expand() { sed -e "s|%t|/run|g; s|%S|/var/lib|g; s|%d|/run/credentials/$unit|g"; }

mkdir "$work/units"
sed "s|/usr/bin/vemo-check|$root/usr/bin/vemo-check|g" "$service" >"$work/units/$unit"
cp "$examples/vemo-check.timer" "$work/units/"
out=$(cd "$work/units" && MANPATH=$root/usr/share/man systemd-analyze verify "./$unit" ./vemo-check.timer 2>&1) &&
  [ -z "$out" ] || fail "systemd-analyze verify: $out"

dynamic=$(setting DynamicUser)
[ "$dynamic" = yes ] || [ -n "$(setting User)" ] || fail "$unit runs as root"
for key in User Group SupplementaryGroups; do
  for name in $(setting $key); do
    [ "$key" != SupplementaryGroups ] && [ "$dynamic" = yes ] && continue
    database=group
    [ "$key" = User ] && database=passwd
    getent "$database" "$name" >/dev/null || fail "$key=$name: no such account, and the package makes none"
  done
done

textfiles=$(prometheus-node-exporter --help 2>&1 |
  sed -n 's/.*--collector\.textfile\.directory="\([^"]*\)".*/\1/p')
[ -n "$textfiles" ] || fail "no textfile folder in prometheus-node-exporter --help"
dpkg -L prometheus-node-exporter | grep -qx "$textfiles" ||
  fail "prometheus-node-exporter does not make its textfile folder $textfiles"
made=()
for r in $(setting RuntimeDirectory); do made+=("/run/$r"); done
for s in $(setting StateDirectory); do made+=("/var/lib/$s"); done
credentials=()
while IFS=: read -r id source; do
  credentials+=("/run/credentials/$unit/$id")
  grep -q "^#.*$source" "$service" || fail "$unit does not say where $source comes from"
  made+=("$source")
done < <(setting LoadCredential)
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
  under "$path" "${made[@]}" "${credentials[@]}" "$textfiles" ||
    fail "$unit names $path, which neither the package nor one of its settings makes"
done < <(grep -E '^[A-Za-z]+=' "$service" | sed 's/^[A-Za-z]*=//' | expand | tr ' :=' '\n\n\n' |
  sed 's/^[-+@!]*//' | grep '^/' | sort -u)

if [ "$(id -u)" -ne 0 ] || ! getent passwd prometheus >/dev/null; then
  echo "units: verified, paths and accounts in place; their run needs root and the user prometheus, left out"
  exit 0
fi

# The run. The folders systemd makes live under $sim, and the textfile folder
# is one of its own; the dynamic user is a free number of systemd's range.
sim=$work/sim
umask 022 # systemd's, for the folders above the ones it makes
chmod 0755 "$work"
mkdir -p "$sim/run/credentials" "$sim/var/lib" "$sim/textfiles"
chmod -R 0755 "$sim"
# The tree's program, where the other user reaches it (the tree may be private).
install -D -m 0755 "$root/usr/bin/vemo-check" "$sim/usr/bin/vemo-check"
uid=61184
while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
# The paths of the unit moved there, each once (a marker first, so that no
# folder of $sim is moved again).
place() {
  sed -e "s|$textfiles|@TEXTFILES@|g; s|/usr/bin/vemo-check|@VEMOCHECK@|g; s|/run/|@RUN@/|g; s|/var/lib/|@VARLIB@/|g" \
    -e "s|@TEXTFILES@|$sim/textfiles|g; s|@VEMOCHECK@|$sim/usr/bin/vemo-check|g; s|@RUN@|$sim/run|g; s|@VARLIB@|$sim/var/lib|g"
}
mode() { setting "$1" | tail -1 | grep . || echo "$2"; }

# The servers file: one server on a loopback port that refuses, so the run is
# CRITICAL; no host keys are needed for it.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sqlite3 "$work/Servers.mdb" "CREATE TABLE Server (ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Domain TEXT NOT NULL UNIQUE, ServerHost TEXT, SSHPort TEXT, ServerPassword BLOB, RAID_Status TEXT);
  INSERT INTO Server (Domain, ServerHost, SSHPort, RAID_Status) VALUES ('down.example', '127.0.0.1', '$port', '');"
: >"$work/sshhostkeys"

environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/)
while read -r assignment; do environment+=("$assignment"); done < <(setting Environment | expand | place)
umask=$(mode UMask 0022)
succeeds=" 0 $(setting SuccessExitStatus | tr '\n' ' ') "
for run in 1 2; do
  # The start: the unit's folders, made or kept, and its credentials.
  for r in $(setting RuntimeDirectory); do
    install -d -o "$uid" -g "$uid" -m "$(mode RuntimeDirectoryMode 0755)" "$sim/run/$r"
  done
  for s in $(setting StateDirectory); do
    install -d -o "$uid" -g "$uid" -m "$(mode StateDirectoryMode 0755)" "$sim/var/lib/$s"
  done
  install -d -o "$uid" -g "$uid" -m 0700 "$sim/run/credentials/$unit"
  while IFS=: read -r id source; do
    given=$work/$(basename "$source")
    [ -f "$given" ] || fail "the check has no file to give as $source"
    install -o "$uid" -g "$uid" -m 0400 "$given" "$sim/run/credentials/$unit/$id"
  done < <(setting LoadCredential)
  chmod 0500 "$sim/run/credentials/$unit"

  while read -r key line; do
    read -r -a command <<<"$(expand <<<"$line" | place)"
    prefix=${command[0]%%/*}
    command[0]=${command[0]#"$prefix"}
    as=(setpriv "--reuid=$uid" "--regid=$uid" --clear-groups --inh-caps=-all)
    [ "${prefix/+/}" = "$prefix" ] || as=()
    status=0
    (umask "$umask" && cd / && exec "${as[@]}" env -i "${environment[@]}" "${command[@]}") \
      </dev/null >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || [ "${prefix/-/}" != "$prefix" ] ||
      { [ "$key" = ExecStart ] && [ "${succeeds/ $status /}" != "$succeeds" ]; } ||
      fail "run $run: $key=$line ends with $status: $(cat "$work/out")"
  done < <(sed -n 's/^\(ExecStartPre\|ExecStart\)=/\1 /p' "$service")

  # The stop: the credentials go, and the runtime folders unless kept.
  rm -rf "$sim/run/credentials/$unit"
  if [ "$(setting RuntimeDirectoryPreserve)" != yes ]; then
    for r in $(setting RuntimeDirectory); do rm -rf "${sim:?}/run/$r"; done
  fi
done

# Under DynamicUser= the state folders are the unit's alone (systemd keeps
# them under a private folder of root's), so no report may lie there.
if [ "$dynamic" = yes ]; then
  for file in "$sim/textfiles"/*; do
    [ -e "$file" ] || continue
    for s in $(setting StateDirectory); do
      ! under "$(readlink -f "$file")" "$sim/var/lib/$s" ||
        fail "node_exporter would read $file in the unit's private $s folder"
    done
  done
fi

# node_exporter as Debian runs it, from its folder in $sim.
listen=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setpriv --reuid=prometheus --regid=prometheus --init-groups prometheus-node-exporter \
  --web.listen-address="127.0.0.1:$listen" --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$sim/textfiles" >"$work/exporter.log" 2>&1 &
exporter=$!
scraped=
for _ in $(seq 300); do
  scraped=$(/usr/bin/python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
    "http://127.0.0.1:$listen/metrics" 2>/dev/null) && break
  kill -0 "$exporter" 2>/dev/null || fail "node_exporter ended: $(cat "$work/exporter.log")"
  sleep 0.1
done
for line in 'vemo_up{domain="down.example"} 0' 'vemo_check_success 1' 'node_textfile_scrape_error 0'; do
  grep -qxF "$line" <<<"$scraped" ||
    fail "node_exporter does not serve $line: $(grep -E '^(vemo|node_textfile)' <<<"$scraped"; cat "$work/exporter.log")"
done
echo "units: verified, paths and accounts in place, two runs' report served by node_exporter as prometheus"
