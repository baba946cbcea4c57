import { useEffect, useState } from 'preact/hooks';

type Drawing = typeof import('./qrPath');
let drawing: Drawing | undefined;
let loading: Promise<Drawing> | undefined;

// The QR encoder outweighs the rest of the row and only this panel needs it,
// so it is a script of its own, fetched once; a failed fetch is tried again
// on the next call.
export function loadQrDrawing(): Promise<Drawing> {
  loading ??= import('./qrPath').then(
    (m) => (drawing = m),
    (e: unknown) => {
      loading = undefined;
      throw e;
    },
  );
  return loading;
}

export function QrImage({ text, size = 176 }: { text: string; size?: number }) {
  const [, setReady] = useState(drawing !== undefined);
  useEffect(() => {
    if (!drawing) loadQrDrawing().then(() => setReady(true), () => {});
  }, []);
  // Holds the code's place while its script loads.
  if (!drawing) return <div style={{ width: size, height: size }} aria-busy="true" />;
  const { count, d } = drawing.cachedPath(text);
  const box = count * 4 + 4;
  return (
    <svg
      class="qr"
      viewBox={`0 0 ${box} ${box}`}
      width={size}
      height={size}
      preserveAspectRatio="xMinYMin meet"
      role="img"
      aria-label={text}
    >
      <rect width={box} height={box} fill="#fff" />
      <path d={d} fill="#000" />
    </svg>
  );
}
