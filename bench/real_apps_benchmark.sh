#!/bin/bash
# Real applications from the distribution, packed as a user would (every jar nested and
# stored in the payload), against `java -cp` on the same jars and the same JDK:
#   - Clojure (`clojure.main -e`, jars clojure, spec.alpha, core.specs.alpha),
#   - Groovy (`groovy.ui.GroovyMain -e`, groovy with antlr, asm and commons-cli),
#   - Jython (`org.python.util.jython -c`, jython and the jars its manifest names), packed
#     with the settings docs/configuration.md gives for it.
# Start time from hyperfine (alternating commands, median) and peak resident memory from
# /usr/bin/time -f %M (median of several runs). A benchmark, not a test: it asserts only
# that every command prints the expected answer. The jars come from the packages
# scripts/setup.sh installs (libclojure-java, groovy, jython); an application whose jars are
# missing is left out. Uses the host build: build the host preset first.
# usage: bench/real_apps_benchmark.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
runs=${1:-10}
build=build/host
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
java="$JAVA_HOME/bin/java"

# pack NAME MAINCLASS JAR...: a finished program with each jar as libs/<file name>, and the
# configuration lines in $settings.
settings=""
pack() {
  local name=$1 main=$2 args=()
  shift 2
  printf 'mainclass %s\njvmdll %s/lib/server/libjvm.so\n%s' "$main" "$JAVA_HOME" "$settings" > "$work/$name.cfg.txt"
  for jar in "$@"; do
    args+=(--add "libs/$(basename "$jar")=$(readlink -f "$jar")")
  done
  "$build/tools/tovarin-pack" --stub "$build/src/tovarin-stub" --output "$work/$name" \
    --config "$work/$name.cfg.txt" "${args[@]}" --support-classes "$build/java/classes" >/dev/null
}

# The median of the peak resident set (KiB) of a command over its runs.
peak_rss() {
  local values=()
  for ((i = 0; i < runs; i++)); do
    values+=("$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)")
  done
  printf '%s\n' "${values[@]}" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

# measure NAME EXPECTED CLASSPATH MAINCLASS ARGS...
measure() {
  local name=$1 expected=$2 classpath=$3 main=$4
  shift 4
  local packed=("$work/$name" "$@") plain=("$java" -cp "$classpath" "$main" "$@")
  local got
  for command in packed plain; do
    local -n argv=$command
    got=$("${argv[@]}" 2>/dev/null)
    if [ "$got" != "$expected" ]; then
      echo "$name ($command) printed '$got', not '$expected'" >&2
      exit 1
    fi
  done
  # hyperfine takes one command line each: quote every word for its shell.
  hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$work/$name.json" \
    --command-name "$name packed" "$(printf '%q ' "${packed[@]}")" \
    --command-name "$name java -cp" "$(printf '%q ' "${plain[@]}")" >/dev/null
  local rss_packed rss_plain
  rss_packed=$(peak_rss "${packed[@]}")
  rss_plain=$(peak_rss "${plain[@]}")
  python3 - "$work/$name.json" "$name" "$rss_packed" "$rss_plain" <<'PY'
import json, sys
path, name, rss_packed, rss_plain = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
r = {x["command"]: x for x in json.load(open(path))["results"]}
packed, plain = r[f"{name} packed"], r[f"{name} java -cp"]
print(f"{name:8} start   packed {packed['median']*1000:7.0f} ms (+-{packed['stddev']*1000:.0f})  "
      f"java -cp {plain['median']*1000:7.0f} ms (+-{plain['stddev']*1000:.0f})  "
      f"ratio {packed['median']/plain['median']:.3f}")
# CPU time says less about start-up than wall time, but suffers less from a busy machine.
cpu = lambda x: (x["user"] + x["system"]) * 1000
print(f"{name:8} cpu     packed {cpu(packed):7.0f} ms        java -cp {cpu(plain):7.0f} ms        "
      f"ratio {cpu(packed)/cpu(plain):.3f}")
print(f"{name:8} peak    packed {rss_packed/1024:7.1f} MiB        java -cp {rss_plain/1024:7.1f} MiB        "
      f"difference {(rss_packed-rss_plain)/1024:+.1f} MiB")
PY
}

echo "JDK: $JAVA_HOME, $runs runs each, load average $(cut -d' ' -f1-3 /proc/loadavg)"

clojure=(/usr/share/java/clojure.jar /usr/share/java/spec.alpha.jar /usr/share/java/core.specs.alpha.jar)
if ls "${clojure[@]}" >/dev/null 2>&1; then
  pack clojure clojure.main "${clojure[@]}"
  measure clojure 3 "$(IFS=:; echo "${clojure[*]}")" clojure.main -e '(println (+ 1 2))'
else
  echo "clojure: jars missing, left out (package libclojure-java)"
fi

lib=/usr/share/groovy/lib
groovy=("$lib"/groovy-2*.jar "$lib/antlr.jar" "$lib/asm.jar" "$lib/asm-commons.jar" "$lib/asm-tree.jar"
        "$lib/asm-util.jar" "$lib/asm-analysis.jar" "$lib/commons-cli.jar")
if ls "${groovy[@]}" >/dev/null 2>&1; then
  pack groovy groovy.ui.GroovyMain "${groovy[@]}"
  measure groovy 3 "$(IFS=:; echo "${groovy[*]}")" groovy.ui.GroovyMain -e 'println 1+2'
else
  echo "groovy: jars missing, left out (package groovy)"
fi

jython=(/usr/share/java/jython.jar)
for name in antlr3-runtime asm asm-commons asm-util commons-compress guava icu4j jffi jnr-constants jnr-ffi \
            jnr-netdb jnr-posix netty-buffer netty-codec netty-common netty-handler netty-resolver netty-transport; do
  [ -e "/usr/share/java/$name.jar" ] && jython+=("/usr/share/java/$name.jar")
done
if [ -e "${jython[0]}" ]; then
  settings=$'property python.path=__pyclasspath__/Lib\nproperty python.cachedir.skip=true\n'
  pack jython org.python.util.jython "${jython[@]}"
  settings=""
  # Jython may write its caches under the home folder: one of the benchmark's own.
  HOME=$work measure jython '[1, 2]' "$(IFS=:; echo "${jython[*]}")" org.python.util.jython \
    -c 'import json; print json.dumps([1, 2])'
else
  echo "jython: jars missing, left out (package jython)"
fi
