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
