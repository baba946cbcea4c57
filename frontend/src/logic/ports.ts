export const COMMON_PORTS = [80, 8080, 3000, 5173, 8000] as const;

// The chip to show pressed for what is in the address field, if any. Only a
// bare port or the root of localhost counts: a path or another host is not
// what the chip would set.
export function pressedPort(address: string): number | undefined {
  let port: number | undefined;
  if (/^:?\d{1,5}$/.test(address)) {
    port = Number(address.replace(':', ''));
  } else {
    let url: URL;
    try {
      url = new URL(address);
    } catch {
      return undefined;
    }
    if (url.protocol !== 'http:' || url.hostname !== 'localhost' || url.pathname !== '/') return undefined;
    port = url.port ? Number(url.port) : 80;
  }
  return (COMMON_PORTS as readonly number[]).includes(port) ? port : undefined;
}

export const portAddress = (port: number) => `http://localhost:${port}`;
