# Sourced by the benchmark scripts that compare two servers in turns with
# wrk. Needs $dir and $file.

# CPU time (user and system) of a process so far, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Prints requests per second, the p99 latency in milliseconds and the
# process's CPU microseconds per request; says so on standard error when
# some answers weren't successes. Args: port pid seconds [header]
measure() {
  local before after
  before=$(ticks "$2")
  wrk -t2 -c64 -d"$3" --latency ${4:+-H "$4"} "http://127.0.0.1:$1/$file" >"$dir/wrk.out"
  after=$(ticks "$2")
  awk -v cpu="$((after - before))" -v hz="$(getconf CLK_TCK)" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; return v * 1000 }
    $1 == "99%" { p99 = ms($2) } /requests in/ { n = $1 } /Requests\/sec/ { rps = $2 }
    /Non-2xx/ { print "some answers were refusals" > "/dev/stderr" }
    END { print rps, p99, cpu / hz * 1e6 / n }' "$dir/wrk.out"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }

# Prints the medians of the last three columns of $dir/ratios. Args: pairs
medians() {
  printf '%s, median over %d pairs: requests ratio %.3f, p99 ratio %.3f, CPU per request ratio %.3f\n' "$file" "$1" \
    "$(awk '{print $(NF - 2)}' "$dir/ratios" | median)" "$(awk '{print $(NF - 1)}' "$dir/ratios" | median)" \
    "$(awk '{print $NF}' "$dir/ratios" | median)"
}
