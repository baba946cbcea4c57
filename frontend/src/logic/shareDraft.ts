import type { ShareView } from '../types';
import { linkNameFromHost } from './linkName';

// Who may open a link and for how long, as the dialogs hold it.
export interface AccessDraft {
  password: string;
  // The link had a password: it is kept unless the user says otherwise.
  hadPassword: boolean;
  keepPassword: boolean;
  allow: string; // apart by spaces
  lifetime: string; // '' until stopped, else "1h", "8h", "1d" or as set before
}

export const openAccess: AccessDraft = { password: '', hadPassword: false, keepPassword: false, allow: '', lifetime: '' };

export const accessOf = (view: ShareView): AccessDraft => ({
  password: '',
  hadPassword: view.password,
  keepPassword: view.password,
  allow: view.allow.join(' '),
  lifetime: view.for,
});

// What the share dialog holds while it is open.
export interface ShareDraft {
  known: boolean;
  target: string;
  host: string;
  link: string;
  // Once the user has typed a link name, the Host field stops proposing one.
  typed: boolean;
  access: AccessDraft;
  // The site's own addresses in its pages become the link's.
  rewrite: boolean;
}

// Errors by field name: target, host, tunnel, and '' for the others.
export type FieldErrors = Record<string, string>;

export const newDraft = (suggest: string): ShareDraft => ({
  known: false,
  target: 'http://localhost:80',
  host: '',
  link: suggest,
  typed: false,
  access: openAccess,
  rewrite: true,
});

export const knownDraft = (view: ShareView): ShareDraft => ({
  known: true,
  target: view.id,
  host: view.host,
  link: view.name,
  typed: true,
  access: accessOf(view),
  rewrite: true,
});

export const withHost = (d: ShareDraft, host: string, suggest: string): ShareDraft =>
  d.typed ? { ...d, host } : { ...d, host, link: linkNameFromHost(host, suggest) };

export const withLink = (d: ShareDraft, link: string): ShareDraft => ({ ...d, link, typed: true });
