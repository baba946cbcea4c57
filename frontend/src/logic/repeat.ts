// Runs task at once and again everyMs after each run has finished, so runs
// never overlap. Returns the function that stops it. Each timer is set from
// a fetch's answer, never from the timer before it: a hidden window's chain
// of timers would be slowed to once a minute, and the app ends its window
// mode 20 s after the last poll (bench/window_minimized.sh).
export function repeat(task: (stopped: () => boolean) => Promise<unknown>, everyMs: number): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const isStopped = () => stopped;
  const run = async () => {
    try {
      await task(isStopped);
    } catch {
      // A failed run is skipped; the next one tries again.
    }
    if (!stopped) timer = setTimeout(run, everyMs);
  };
  run();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
