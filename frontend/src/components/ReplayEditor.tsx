import { useEffect, useId, useRef } from 'preact/hooks';
import { useI18n } from '../i18n/context';
import type { ReplayDraft } from '../logic/replayDraft';
import type { FieldErrors } from '../logic/shareDraft';

interface Props {
  draft: ReplayDraft;
  // By the server's field names: method, target, headers, body, and '' for the rest.
  errors: FieldErrors;
  busy: boolean;
  onChange: (draft: ReplayDraft) => void;
  onCancel: () => void;
  onSend: () => void;
}

const invalid = (error?: string) => (error ? 'true' : undefined);

export function ReplayEditor({ draft, errors, busy, onChange, onCancel, onSend }: Props) {
  const { t } = useI18n();
  const ids = useId();
  const id = (name: string) => `${ids}-${name}`;
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);

  const error = (name: string) =>
    errors[name] && (
      <p class="field-err" id={id(`${name}-err`)} role="alert" dir="auto">
        {errors[name]}
      </p>
    );
  const described = (name: string, help?: string) =>
    [errors[name] ? id(`${name}-err`) : '', help ?? ''].filter(Boolean).join(' ') || undefined;

  return (
    <form
      class="tn-editor"
      noValidate
      aria-label={t("Edit and replay")}
      onSubmit={(e) => {
        e.preventDefault();
        onSend();
      }}
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        // The form closes, not the whole request.
        e.preventDefault();
        onCancel();
      }}
    >
      <div class="tn-editor-line">
        <div class="field tn-method-field">
          <label class="lbl" for={id('method')}>
            {t("Method")}
          </label>
          <input
            id={id('method')}
            ref={first}
            class="mono"
            dir="ltr"
            spellcheck={false}
            autocomplete="off"
            autocapitalize="off"
            aria-invalid={invalid(errors.method)}
            aria-describedby={described('method')}
            value={draft.method}
            onInput={(e) => onChange({ ...draft, method: e.currentTarget.value })}
          />
        </div>
        <div class="field grow">
          <label class="lbl" for={id('target')}>
            {t("Path")}
          </label>
          <input
            id={id('target')}
            class="mono"
            dir="ltr"
            spellcheck={false}
            autocomplete="off"
            autocapitalize="off"
            aria-invalid={invalid(errors.target)}
            aria-describedby={described('target')}
            value={draft.path}
            onInput={(e) => onChange({ ...draft, path: e.currentTarget.value })}
          />
        </div>
      </div>
      {error('method')}
      {error('target')}

      <div class="field">
        <label class="lbl" for={id('headers')}>
          {t("Headers")}
        </label>
        <textarea
          id={id('headers')}
          class="mono"
          dir="ltr"
          rows={6}
          spellcheck={false}
          autocomplete="off"
          autocapitalize="off"
          aria-invalid={invalid(errors.headers)}
          aria-describedby={described('headers', id('headers-help'))}
          value={draft.headers}
          onInput={(e) => onChange({ ...draft, headers: e.currentTarget.value })}
        />
        <p class="help muted" id={id('headers-help')}>
          {t("One a line, as Name: value. The body's length is set when it is sent.")}
        </p>
        {error('headers')}
      </div>

      <div class="field">
        <label class="lbl" for={id('body')}>
          {t("Body")}
        </label>
        <textarea
          id={id('body')}
          class="mono"
          dir="auto"
          rows={6}
          spellcheck={false}
          disabled={draft.binary}
          aria-invalid={invalid(errors.body)}
          aria-describedby={described('body', draft.binary ? id('body-help') : undefined)}
          value={draft.body}
          onInput={(e) => onChange({ ...draft, body: e.currentTarget.value })}
        />
        {draft.binary && (
          <p class="help muted" id={id('body-help')}>
            {t("This body isn't text, so it is sent as it was.")}
          </p>
        )}
        {error('body')}
      </div>

      {error('')}
      <div class="dialog-buttons">
        <button type="button" class="btn sm" onClick={onCancel}>
          {t("Cancel")}
        </button>
        <button type="submit" class="btn sm primary" disabled={busy} aria-busy={busy ? 'true' : undefined}>
          {t("Send")}
        </button>
      </div>
    </form>
  );
}
