import type { ShareView } from '../types';
import { linkNameFromHost } from './linkName';

// What the share dialog holds while it is open.
export interface ShareDraft {
  known: boolean;
  target: string;
  host: string;
  link: string;
  // Once the user has typed a link name, the Host field stops proposing one.
  typed: boolean;
}

// Errors by field name: target, host, tunnel, and '' for the others.
export type FieldErrors = Record<string, string>;

export const newDraft = (suggest: string): ShareDraft => ({
  known: false,
  target: 'http://localhost:80',
  host: '',
  link: suggest,
  typed: false,
});

export const knownDraft = (view: ShareView): ShareDraft => ({
  known: true,
  target: view.id,
  host: view.host,
  link: view.name,
  typed: true,
});

export const withHost = (d: ShareDraft, host: string, suggest: string): ShareDraft =>
  d.typed ? { ...d, host } : { ...d, host, link: linkNameFromHost(host, suggest) };

export const withLink = (d: ShareDraft, link: string): ShareDraft => ({ ...d, link, typed: true });
