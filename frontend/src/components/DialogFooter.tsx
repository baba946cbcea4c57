import { useI18n } from '../i18n/context';

interface Props {
  error?: string; // one that names no field
  busy: boolean;
  submit: string;
  onCancel: () => void;
}

// A form dialog's last lines: an error of no field, then Cancel and the
// button that sends the form.
export function DialogFooter({ error, busy, submit, onCancel }: Props) {
  const { t } = useI18n();
  return (
    <>
      {error && (
        <p class="field-err" role="alert" dir="auto">
          {error}
        </p>
      )}
      <div class="dialog-buttons">
        <button type="button" class="btn" onClick={onCancel}>
          {t("Cancel")}
        </button>
        <button type="submit" class="btn primary" disabled={busy}>
          {submit}
        </button>
      </div>
    </>
  );
}
