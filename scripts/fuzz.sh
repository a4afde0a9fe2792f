#!/bin/bash
# Runs every fuzz target of a fuzz build (make fuzz) for FUZZ_SECONDS each,
# one after the other, on a copy of its corpus from fuzz/corpus/<target>, so
# that the tree's corpus changes only by hand. A crash, a failed property or a
# timeout leaves its input in <build>/fuzz-crashes/<target>/; the run then
# fails. What each target ran is printed at the end. With FUZZ_MERGE=1 the
# inputs that reach code the tree's corpus does not are added to it.
# Usage: scripts/fuzz.sh BUILD_FOLDER SECONDS [TARGET...]
set -u
build=$(realpath "$1")
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for t in "$source_dir"/fuzz/fuzz_*.cpp; do
        t=$(basename "$t" .cpp)
        targets+=("${t#fuzz_}")
    done
fi

summary=()
failed=0
for target in "${targets[@]}"; do
    program="$build/fuzz/fuzz_$target"
    work="$build/fuzz-work/$target"
    crashes="$build/fuzz-crashes/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$crashes"
    cp "$source_dir/fuzz/corpus/$target"/* "$work/corpus/"
    dict=()
    [ -f "$source_dir/fuzz/dict/$target.dict" ] && dict=(-dict="$source_dir/fuzz/dict/$target.dict")
    echo "== fuzz_$target for ${seconds} s"
    # One process at a time (the machine is shared); the target's own output
    # (help texts, warnings) is dropped, libFuzzer's reports are kept.
    ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$program" "$work/corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=8192 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$crashes/" </dev/null >"$work/log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/log" | tail -1)
    units=$(ls "$work/corpus" | wc -l)
    found=$(ls "$crashes" | wc -l)
    line="fuzz_$target: ${runs:-?} executions in ${time:-?} s, corpus ${units} inputs, ${found} findings"
    summary+=("$line")
    echo "$line"
    if [ "${FUZZ_MERGE:-0}" = 1 ] && [ "$status" -eq 0 ]; then
        "$program" -merge=1 -close_fd_mask=3 -max_len=8192 "$source_dir/fuzz/corpus/$target" \
            "$work/corpus" >"$work/merge.log" 2>&1
        echo "fuzz/corpus/$target: $(ls "$source_dir/fuzz/corpus/$target" | wc -l) inputs"
    fi
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        failed=1
        tail -40 "$work/log"
        echo "The input is in $crashes/: fix the fault and add it to fuzz/corpus/$target/."
    fi
done
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
