import { useI18n } from '../i18n/context';
import { linkStatus } from '../logic/linkStatus';
import type { TunnelInfo } from './TunnelPanel';
import { WithValues } from './WithValues';

interface Props {
  tunnel: string;
  tunnels: TunnelInfo;
  value: string;
  error?: string;
  onInput: (value: string) => void;
}

export function LinkField({ tunnel, tunnels, value, error, onInput }: Props) {
  const tr = useI18n();
  const { t, f } = tr;
  const { info } = tunnels;
  const status = linkStatus(tr, info, tunnels.error, value);
  const links = info?.tunnels ?? [];

  return (
    <div class="tn-way">
      <p class="tn-way-head">
        {'DO Devovu '}
        <span class="badge brand" dir="ltr">
          {tunnel}
        </span>
      </p>
      <p class="muted"><WithValues text={f("Your own address like {1}, the same every time.", `https://shop.${tunnel}`)} values={[`https://shop.${tunnel}`]} /></p>
      <label class="lbl" for="shareLink">
        {t("Link")}
      </label>
      <div class="tn-linkrow" dir="ltr">
        <span class="muted">https://</span>
        <input
          id="shareLink"
          name="tunnel"
          type="text"
          aria-label={t("Link name")}
          title={t("Lowercase letters, digits and - (up to 32), not starting or ending with -")}
          maxLength={32}
          spellcheck={false}
          autocomplete="off"
          autocapitalize="off"
          list="shareLinks"
          aria-invalid={error ? 'true' : undefined}
          value={value}
          onInput={(e) => onInput(e.currentTarget.value)}
        />
        <label class="tn-domain" for="shareLink">
          {info?.enabled ? `.${info.domain}` : '.…'}
        </label>
      </div>
      <datalist id="shareLinks">
        {links.map((l) => (
          <option key={l.name} value={l.name} />
        ))}
      </datalist>
      {error ? (
        <p class="field-err" role="alert" dir="auto">
          {error}
        </p>
      ) : (
        <p
          class={status.problem ? 'tn-status field-err' : 'tn-status muted'}
          aria-live="polite"
          dir={tunnels.error ? 'auto' : undefined}
        >
          {status.text}
        </p>
      )}
    </div>
  );
}
