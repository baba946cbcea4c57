import { useI18n } from '../i18n/context';
import type { AccessDraft, FieldErrors } from '../logic/shareDraft';

interface Props {
  access: AccessDraft;
  errors: FieldErrors;
  onChange: (access: AccessDraft) => void;
}

const invalid = (error?: string) => (error ? 'true' : undefined);

function FieldError({ error }: { error?: string }) {
  return error ? (
    <p class="field-err" role="alert" dir="auto">
      {error}
    </p>
  ) : null;
}

// Who may open a link and for how long: a password, allowed addresses and
// a time limit, in the share dialog and in the dialog that changes them.
export function AccessFields({ access, errors, onChange }: Props) {
  const { t } = useI18n();
  const set = (change: Partial<AccessDraft>) => onChange({ ...access, ...change });
  const lifetimes = [
    ['', t("Until I stop it")],
    ['1h', t("1 hour")],
    ['8h', t("8 hours")],
    ['1d', t("1 day")],
  ];
  // A time set in the terminal (say "30m") is offered as it was set.
  const known = lifetimes.some(([value]) => value === access.lifetime);

  return (
    <fieldset class="access">
      <legend class="lbl">{t("Who can open it")}</legend>
      {access.hadPassword && (
        <label class="check">
          <input
            type="checkbox"
            checked={access.keepPassword}
            onChange={(e) => set({ keepPassword: e.currentTarget.checked, password: '' })}
          />
          {t("Keep the password set before")}
        </label>
      )}
      {!access.keepPassword && (
        <div class="field">
          <label class="lbl" for="accessPassword">
            {t("Password (optional)")}
          </label>
          <input
            id="accessPassword"
            type="password"
            autocomplete="new-password"
            aria-invalid={invalid(errors.password)}
            aria-describedby="accessPasswordHelp"
            value={access.password}
            onInput={(e) => set({ password: e.currentTarget.value })}
          />
          <p class="help muted" id="accessPasswordHelp">
            {t("Visitors type it before they see the site. Any user name works.")}
          </p>
          <FieldError error={errors.password} />
        </div>
      )}
      {access.keepPassword && <FieldError error={errors.password} />}
      <div class="field">
        <label class="lbl" for="accessAllow">
          {t("Allowed addresses (optional)")}
        </label>
        <input
          id="accessAllow"
          class="mono"
          type="text"
          dir="ltr"
          placeholder="203.0.113.0/24"
          spellcheck={false}
          autocomplete="off"
          autocapitalize="off"
          aria-invalid={invalid(errors.allow)}
          aria-describedby="accessAllowHelp"
          value={access.allow}
          onInput={(e) => set({ allow: e.currentTarget.value })}
        />
        <p class="help muted" id="accessAllowHelp">
          {t("Only visitors from these addresses, apart by spaces. Empty: anyone.")}
        </p>
        <FieldError error={errors.allow} />
      </div>
      <div class="field">
        <label class="lbl" for="accessFor">
          {t("Stop sharing after")}
        </label>
        <select
          id="accessFor"
          aria-invalid={invalid(errors.for)}
          value={access.lifetime}
          onChange={(e) => set({ lifetime: e.currentTarget.value })}
        >
          {lifetimes.map(([value, text]) => (
            <option key={value} value={value}>
              {text}
            </option>
          ))}
          {!known && <option value={access.lifetime}>{access.lifetime}</option>}
        </select>
        <FieldError error={errors.for} />
      </div>
    </fieldset>
  );
}
