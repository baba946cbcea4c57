// The time until `ends` as h:mm:ss (m:ss under an hour), counted from `now`;
// both in ms since the epoch. Never below zero.
export function timeLeft(ends: number, now: number): string {
  const total = Math.max(0, Math.ceil((ends - now) / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}
