#!/usr/bin/env bash
# Copies to a file server: the sources local, every destination on an sshfs mount (FUSE and
# SFTP over ssh to 127.0.0.1), 2,000 small files into four folders, serial and with
# --jobs=8, against `cp -p -r` into the same mount, the three taking turns (copy_bench.py,
# case server). It runs twice: over the plain loopback, and with every chunk of the ssh
# connection held SERVER_DELAY seconds each way (default 0.001) by bench/delay_proxy.py.
# Usage: bench/server.sh [path of the built hakowake]
# Needs root (for its own mount and network namespace), sshd and sshfs; without them it says
# so and ends with status 0. BENCH_REPEAT (default 7) turns of each; SERVER_PORT (22222)
# the port of its own sshd; SERVER_DELAYS ("0 0.001") the delays to run with.
# Everything runs inside `unshare -m -n`: its own loopback, the sshd it starts (its own host
# key and authorized key in a scratch folder, not the system's configuration), the mount;
# all of it is gone when the script ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
hakowake=$(realpath "${1:-build/hakowake}")
[ -x "$hakowake" ] || { echo "server.sh: no program at $hakowake" >&2; exit 2; }

if [ -z "${SERVER_INSIDE:-}" ]; then
  for tool in sshfs /usr/sbin/sshd ssh-keygen unshare fusermount3; do
    command -v "$tool" >/dev/null || { echo "server: skipped ($tool is missing)"; exit 0; }
  done
  [ "$(id -u)" = 0 ] || { echo "server: skipped (needs root for its namespaces)"; exit 0; }
  [ -c /dev/fuse ] || { echo "server: skipped (no /dev/fuse)"; exit 0; }
  exec unshare -m -n --fork env SERVER_INSIDE=1 bash "$0" "$hakowake"
fi

# Inside: a mount namespace of our own (mounts private to it) and a network namespace.
mount --make-rprivate /
ip link set lo up
# sshd wants its privilege separation folder; a tmpfs over /run gives it one that only this
# namespace sees.
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -m 755 /run/sshd

port=${SERVER_PORT:-22222}
scratch=$(mktemp -d /tmp/hakowake-server-XXXXXX)
sshd_pid=
sshfs_pid=
cleanup() {
  if mountpoint -q "$scratch/mnt"; then
    fusermount3 -u "$scratch/mnt" || umount -l "$scratch/mnt"
  fi
  [ -n "$sshfs_pid" ] && wait "$sshfs_pid" 2>/dev/null || true
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N '' -C server-bench-host -f "$scratch/host_key"
ssh-keygen -q -t ed25519 -N '' -C server-bench-user -f "$scratch/user_key"
cp "$scratch/user_key.pub" "$scratch/authorized_keys"
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$scratch/host_key.pub")" >"$scratch/known_hosts"
cat >"$scratch/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $scratch/host_key
PidFile $scratch/sshd.pid
AuthorizedKeysFile $scratch/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
/usr/sbin/sshd -D -f "$scratch/sshd_config" -E "$scratch/sshd.log" &
sshd_pid=$!
mkdir "$scratch/served" "$scratch/mnt" "$scratch/bench"
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

mount_server() {  # $1: the delay each way, in seconds (0: none)
  local proxy=()
  if [ "$1" != 0 ]; then
    proxy=(-o "ProxyCommand=python3 $here/delay_proxy.py 127.0.0.1 $port $1")
  fi
  sshfs -f "root@127.0.0.1:$scratch/served" "$scratch/mnt" -F /dev/null -p "$port" \
    -o IdentityFile="$scratch/user_key" -o UserKnownHostsFile="$scratch/known_hosts" \
    -o BatchMode=yes -o StrictHostKeyChecking=yes "${proxy[@]}" &
  sshfs_pid=$!
  for _ in $(seq 100); do mountpoint -q "$scratch/mnt" && return 0; sleep 0.1; done
  echo "server.sh: the sshfs mount did not come up" >&2
  exit 1
}

unmount_server() {
  fusermount3 -u "$scratch/mnt"
  wait "$sshfs_pid" || true
  sshfs_pid=
}

round_trip() {  # the median time of a lookup of a name the server does not have
  python3 - "$scratch/mnt" <<'EOF'
import os, statistics, sys, time
took = []
for i in range(200):
    start = time.perf_counter()
    os.path.exists(os.path.join(sys.argv[1], "absent-%d" % i))
    took.append(time.perf_counter() - start)
print("%.3f ms" % (statistics.median(took) * 1000))
EOF
}

for delay in ${SERVER_DELAYS:-0 0.001}; do
  mount_server "$delay"
  echo "server: sshfs $(sshfs --version 2>&1 | sed -n 's/^SSHFS version //p') over the loopback," \
    "added delay ${delay} s each way; one lookup of a missing name: $(round_trip)"
  BENCH_DIR="$scratch/bench" BENCH_DEST="$scratch/mnt" BENCH_MTIME_GRAIN=1000000000 \
    python3 "$here/copy_bench.py" "$hakowake" server
  unmount_server
  rm -rf "$scratch/bench"/* "$scratch/served"/*
done
