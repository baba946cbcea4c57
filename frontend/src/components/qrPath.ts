import qrcode from 'qrcode-generator';

// Level M, byte mode; the library's default byte conversion keeps the low
// 8 bits of each character code.
export function qrPath(text: string): { count: number; d: string } {
  const qr = qrcode(0, 'M');
  qr.addData(text, 'Byte');
  qr.make();
  const count = qr.getModuleCount();
  let d = '';
  for (let r = 0; r < count; r++) {
    for (let c = 0; c < count; c++) {
      if (qr.isDark(r, c)) d += `M${c * 4 + 2} ${r * 4 + 2}h4v4h-4z`;
    }
  }
  return { count, d };
}

// Worked out once per link, and kept while the panel is closed and opened again.
const drawn = new Map<string, ReturnType<typeof qrPath>>();

export function cachedPath(text: string) {
  let qr = drawn.get(text);
  if (!qr) {
    if (drawn.size >= 16) drawn.delete(drawn.keys().next().value!);
    qr = qrPath(text);
    drawn.set(text, qr);
  }
  return qr;
}
