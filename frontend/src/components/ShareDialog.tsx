import { useEffect } from 'preact/hooks';
import { useI18n } from '../i18n/context';
import { shortAddress } from '../logic/address';
import { COMMON_PORTS, portAddress, pressedPort } from '../logic/ports';
import { withHost, withLink, type FieldErrors, type ShareDraft } from '../logic/shareDraft';
import { AccessFields } from './AccessFields';
import { DialogFooter } from './DialogFooter';
import { LinkField } from './LinkField';
import { Modal } from './Modal';
import type { TunnelInfo } from './TunnelPanel';

interface Props {
  draft: ShareDraft;
  errors: FieldErrors;
  tunnel: string;
  suggest: string;
  tunnels: TunnelInfo;
  busy: boolean;
  onChange: (draft: ShareDraft) => void;
  onCancel: () => void;
  onSubmit: () => void;
}

const invalid = (error?: string) => (error ? 'true' : undefined);

export function ShareDialog(props: Props) {
  const { draft, errors, tunnel, suggest, tunnels, busy, onChange, onCancel, onSubmit } = props;
  const { t, f } = useI18n();
  useEffect(() => document.getElementById(draft.known ? 'shareLink' : 'shareTarget')?.focus(), []);

  const pressed = pressedPort(draft.target);
  // A known address has no address or Host field to show their errors under.
  const general = errors[''] ?? (draft.known ? (errors.target ?? errors.host) : undefined);

  return (
    <Modal labelledBy="shareTitle" class="share" onSubmit={onSubmit}>
      <h2 id="shareTitle">{f("Share {1}", draft.known ? shortAddress(draft.target) : t("a local address"))}</h2>
      <p class="muted">
        {f("Anyone with the link can open the site while it's shared. It stops when you click Stop sharing or close {1}.", "DO Devovu")}
      </p>

      {!draft.known && (
        <>
          <div class="field">
            <label class="lbl" for="shareTarget">
              {t("Local address")}
            </label>
            <input
              id="shareTarget"
              class="mono"
              type="text"
              dir="ltr"
              spellcheck={false}
              autocomplete="off"
              autocapitalize="off"
              aria-invalid={invalid(errors.target)}
              value={draft.target}
              onInput={(e) => onChange({ ...draft, target: e.currentTarget.value })}
            />
            {errors.target && (
              <p class="field-err" role="alert" dir="auto">
                {errors.target}
              </p>
            )}
          </div>

          <div class="chips" role="group" aria-labelledby="sharePorts">
            <span class="lbl" id="sharePorts">
              {t("Common ports")}
            </span>
            {COMMON_PORTS.map((port) => (
              <button
                key={port}
                type="button"
                class={pressed === port ? 'chip on' : 'chip'}
                aria-pressed={pressed === port ? 'true' : 'false'}
                onClick={() => onChange({ ...draft, target: portAddress(port) })}
              >
                {port}
              </button>
            ))}
          </div>

          <div class="field">
            <label class="lbl" for="shareHost">
              {t("Host header (optional)")}
            </label>
            <input
              id="shareHost"
              class="mono"
              type="text"
              dir="ltr"
              placeholder="mysite.test"
              spellcheck={false}
              autocomplete="off"
              autocapitalize="off"
              aria-invalid={invalid(errors.host)}
              aria-describedby="shareHostHelp"
              value={draft.host}
              onInput={(e) => onChange(withHost(draft, e.currentTarget.value, suggest))}
            />
            <p class="help muted" id="shareHostHelp">
              {t("For virtual hosts like mysite.test: the name your local server expects.")}
            </p>
            {errors.host && (
              <p class="field-err" role="alert" dir="auto">
                {errors.host}
              </p>
            )}
          </div>
        </>
      )}

      <LinkField
        tunnel={tunnel}
        tunnels={tunnels}
        value={draft.link}
        error={errors.tunnel}
        onInput={(link) => onChange(withLink(draft, link))}
      />

      <AccessFields access={draft.access} errors={errors} onChange={(access) => onChange({ ...draft, access })} />

      <div class="field">
        <label class="check">
          <input
            id="shareRewrite"
            type="checkbox"
            aria-describedby="shareRewriteHelp"
            checked={draft.rewrite}
            onChange={(e) => onChange({ ...draft, rewrite: e.currentTarget.checked })}
          />
          {t("Replace this computer's addresses in pages with the link")}
        </label>
        <p class="help muted" id="shareRewriteHelp">
          {t("So that styles, scripts, logins and redirects work for visitors. Off: pages pass as the site wrote them.")}
        </p>
      </div>

      <DialogFooter error={general} busy={busy} submit={t("Share")} onCancel={onCancel} />
    </Modal>
  );
}
