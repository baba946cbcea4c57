import type { Translator } from '../i18n/translator';
import type { Info } from '../types';

export interface LinkStatus {
  text: string;
  problem: boolean;
}

// What will happen to the link name being typed; the first rule that applies wins.
export function linkStatus(
  tr: Pick<Translator, 't' | 'f'>,
  info: Info | null,
  tunnelError: string,
  name: string,
): LinkStatus {
  const { t, f } = tr;
  if (tunnelError) return { text: tunnelError, problem: true };
  if (!info) return { text: t("Checking the server…"), problem: false };
  if (!info.enabled) {
    return {
      text: t("DO Devovu is off on this server: an administrator switches it on in the server panel under Tunnels."),
      problem: true,
    };
  }
  const links = info.tunnels ?? [];
  const mine = links.find((l) => l.name === name.trim());
  if (mine) {
    const text = mine.online
      ? f("You already have this link (it is in use right now); {1} will use it.", "DO Devovu")
      : f("You already have this link; {1} will use it.", "DO Devovu");
    return { text, problem: false };
  }
  if (info.limit && links.length >= info.limit) {
    return {
      text: f("You have {1} of {2} links. Pick one of yours, or delete one in the server panel.", links.length, info.limit),
      problem: false,
    };
  }
  if (info.limit) {
    return {
      text: f("A new link is made on the server ({1} of {2} used). Pick one of yours to reuse it.", links.length, info.limit),
      problem: false,
    };
  }
  return { text: t("A new link is made on the server. Pick one of yours to reuse it."), problem: false };
}
