import type { VNode } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import * as api from '../api';
import { useRequestLog } from '../hooks/useRequestLog';
import { useI18n } from '../i18n/context';
import { isActive, rowTitle } from '../logic/address';
import { downloadPercent } from '../logic/download';
import { timeLeft } from '../logic/timeLeft';
import type { ShareView } from '../types';
import { ExternalIcon, LinkIcon } from './icons';
import { loadQrDrawing, QrImage } from './QrImage';
import { RequestPanel } from './RequestPanel';
import { WithValues } from './WithValues';

type Panel = 'none' | 'qr' | 'log';

interface Props {
  view: ShareView;
  onShare: (view: ShareView) => void;
  onAccess: (view: ShareView) => void;
  onChanged: () => void;
  onCopy: (text: string) => void;
}

export function AddressRow({ view, onShare, onAccess, onChanged, onCopy }: Props) {
  const { t, f } = useI18n();
  const [panel, setPanel] = useState<Panel>('none');
  const { id, status, url: link, error } = view;
  const title = rowTitle(view);
  const active = isActive(status);
  // A download may take minutes on a slow line: it can be stopped meanwhile.
  const downloading = downloadPercent(view) !== undefined;
  const connecting = status === 'starting' && !downloading;
  const live = active && link !== '';
  const log = useRequestLog(id, live);
  // Fetched ahead, so that the code shows at once when asked for.
  useEffect(() => {
    if (live) loadQrDrawing().catch(() => {});
  }, [live]);

  const toggle = (p: Panel) => setPanel((cur) => (cur === p ? 'none' : p));
  const open = () => api.open(id).catch(() => {});
  const thenRead = (call: Promise<unknown>) => call.catch(() => {}).then(onChanged);

  const mainLabel = active ? t("Stop sharing") : t("Share");

  return (
    <div class="tn-item">
      <div class="tn-row">
        <span class="tn-icon">
          <LinkIcon size={18} />
        </span>
        <div class="tn-main">
          <div class="tn-title">
            <span class="tn-addr" dir="ltr">
              {title}
            </span>
            <Badge view={view} />
            <AccessMarks view={view} />
          </div>
          {live ? (
            <div class="tn-sub">
              <a
                class="tn-link"
                dir="ltr"
                href={link}
                onClick={(e) => {
                  e.preventDefault();
                  open();
                }}
              >
                {link}
              </a>
              <a
                class="tn-copy"
                href="#"
                onClick={(e) => {
                  e.preventDefault();
                  onCopy(link);
                }}
              >
                {t("Copy link")}
              </a>
            </div>
          ) : (
            <div class="tn-sub muted">
              <span>
                <WithValues text={f("Only on this computer · {1}", title)} values={[title]} wrap />
              </span>
            </div>
          )}
          {status === 'error' && error && (
            <p class="tn-err" role="alert" dir="auto">
              {error}
            </p>
          )}
        </div>
        <div class="tn-acts">
          {live && (
            <>
              <button type="button" class="btn sm" onClick={open}>
                <ExternalIcon />
                {t("Open")}
              </button>
              <button type="button" class="btn sm" aria-expanded={panel === 'qr'} onClick={() => toggle('qr')}>
                {t("QR code")}
              </button>
              <button type="button" class="btn sm" aria-expanded={panel === 'log'} onClick={() => toggle('log')}>
                {t("Requests")} <b>{log.total}</b>
              </button>
              <button type="button" class="btn sm" onClick={() => onAccess(view)}>
                {t("Access")}
              </button>
            </>
          )}
          {!active && (
            <button type="button" class="btn sm" onClick={() => thenRead(api.forget(id))}>
              {t("Remove")}
            </button>
          )}
          <button
            type="button"
            class={active ? 'btn sm' : 'btn sm primary'}
            disabled={connecting}
            aria-busy={connecting ? 'true' : undefined}
            onClick={() => (active ? thenRead(api.stop(id)) : onShare(view))}
          >
            <LinkIcon />
            {connecting ? (
              <>
                <span class="spinner" aria-hidden="true" />
                <span class="sr-only">{mainLabel}</span>
              </>
            ) : (
              mainLabel
            )}
          </button>
        </div>
      </div>
      {live && panel === 'qr' && (
        <div class="tn-panel tn-qr">
          <QrImage text={link} />
          <p class="muted">{t("Scan with a phone")}</p>
        </div>
      )}
      {live && panel === 'log' && (
        <div class="tn-panel">
          <RequestPanel view={view} log={log} onCopy={onCopy} />
        </div>
      )}
    </div>
  );
}

function Badge({ view }: { view: ShareView }): VNode | null {
  const { t, f } = useI18n();
  const percent = downloadPercent(view);
  if (percent !== undefined) {
    return (
      <span class="badge wait">
        {percent === null ? t("Downloading the tunnel client…") : f("Downloading the tunnel client… {1}%", percent)}
      </span>
    );
  }
  switch (view.status) {
    case 'online':
      return <span class="badge ok">{t("Live link")}</span>;
    case 'reconnecting':
      return <span class="badge wait">{t("Reconnecting…")}</span>;
    case 'starting':
      return <span class="badge wait">{t("Connecting…")}</span>;
    case 'error':
    case 'idle':
    case '':
      return null;
  }
}

// Who may open the link: a password, allowed addresses, the time left.
function AccessMarks({ view }: { view: ShareView }): VNode | null {
  const { t, f } = useI18n();
  const left = view.ends === undefined ? undefined : timeLeft(view.ends, Date.now());
  if (!view.password && view.allow.length === 0 && left === undefined) return null;
  return (
    <>
      {view.password && <span class="badge brand">{t("Password")}</span>}
      {view.allow.length > 0 && (
        <span class="badge brand" title={view.allow.join(' ')}>
          {t("Some addresses only")}
        </span>
      )}
      {left !== undefined && <span class="badge wait">{f("Ends in {1}", left)}</span>}
    </>
  );
}
