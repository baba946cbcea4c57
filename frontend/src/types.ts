// Shapes of the window server's JSON answers.

export interface Settings {
  accepted: boolean;
  lang: string;
}

// As tunnel::Share sets it; empty only for a share listed before it starts.
export type ShareStatus = 'starting' | 'online' | 'reconnecting' | 'error' | 'idle' | '';

export interface ShareView {
  id: string;
  host: string;
  name: string;
  server: string;
  status: ShareStatus;
  url: string;
  error: string;
  since: string;
  retry: string;
  requests: number;
  // Who may open the link, as set now (as set the last time, for an address
  // not shared now): a password, allowed addresses, a time limit ("2h").
  password: boolean;
  allow: string[];
  for: string;
  // While shared with a time limit: when it stops, in ms since the epoch.
  ends?: number;
  // Only while the share downloads the tunnel client; the size only when
  // the server gave one.
  download_bytes?: number;
  download_total?: number;
}

export interface WindowState {
  version: string;
  company: string;
  docs: string;
  domain: string;
  tunnel: string;
  suggest: string;
  settings: Settings;
  shares: ShareView[];
}

export interface Link {
  name: string;
  url: string;
  port: number;
  online: boolean;
  created_at?: string;
}

export interface Info {
  enabled: boolean;
  domain: string;
  limit: number;
  server_online: boolean;
  server_addr?: string;
  server_port?: number;
  tunnels: Link[] | null;
}

export interface Entry {
  seq: number;
  time: string;
  method: string;
  path: string;
  status: number;
  ms: number;
}

export interface ShareState {
  status: ShareStatus;
  url: string;
  error: string;
  since: string;
  retry: string;
}

export interface LogAnswer {
  log: Entry[] | null;
  requests: number;
  state: ShareState;
}

// A kept request of a share's log, as the exchanges action lists it.
export interface ExchangeMark {
  seq: number;
  replay: boolean;
  // Its head and body were kept whole, so it can be sent again as it was.
  whole: boolean;
}

export type Field = [name: string, value: string];

export interface Head {
  line: string;
  fields: Field[];
}

export interface Body {
  base64: string;
  kept: number;
  total: number;
  // Its kept bytes were given up to make room for newer ones.
  dropped: boolean;
}

export interface Exchange {
  seq: number;
  time: string;
  started: string;
  method: string;
  target: string;
  visitor: string;
  status: number;
  ms: number;
  replay: boolean;
  // sent is null when the request was refused before reaching the site;
  // cut, when a head of it lost its last fields to what is kept of one.
  request: { received: Head | null; sent: Head | null; cut: boolean; body: Body };
  // fromSite is null when the relay answered by itself.
  response: { fromSite: Head | null; toVisitor: Head | null; body: Body };
}

// A request as edited before it is sent again; body in base64.
export interface ReplayEdit {
  method: string;
  path: string;
  headers: string[];
  body: string;
}
