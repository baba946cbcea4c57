const UNITS = ['B', 'kB', 'MB', 'GB', 'TB'];

// A byte count in decimal units, as file managers show it: "512 B", "65 kB",
// "1.2 MB"; digits after the point only below 10, and in Latin digits as
// the rest of the page's numbers.
export function formatSize(bytes: number, lang = 'en'): string {
  let value = bytes;
  let unit = 0;
  while (value >= 999.5 && unit < UNITS.length - 1) {
    value /= 1000;
    unit++;
  }
  const digits = unit > 0 && value < 9.95 ? 1 : 0;
  const number = new Intl.NumberFormat(`${lang}-u-nu-latn`, { maximumFractionDigits: digits }).format(value);
  return `${number} ${UNITS[unit]}`;
}
