import { useState } from 'preact/hooks';
import { useI18n } from '../i18n/context';
import { isSecret } from '../logic/headers';

// Credentials and cookies stay hidden until asked for, so that the window
// can be shown or screen-shared safely.
export function MaskedValue({ name, value }: { name: string; value: string }) {
  const { t, f } = useI18n();
  const [shown, setShown] = useState(false);
  if (!isSecret(name)) return <span class="tn-hval">{value}</span>;
  return (
    <>
      {shown ? (
        <span class="tn-hval">{value}</span>
      ) : (
        <span class="tn-hval tn-masked">
          <span aria-hidden="true">••••••••</span>{' '}
          <span class="sr-only">{t("Hidden")}</span>
        </span>
      )}{' '}
      <button
        type="button"
        class="tn-reveal"
        aria-label={shown ? f("Hide the value of {1}", name) : f("Show the value of {1}", name)}
        onClick={() => setShown(!shown)}
      >
        <bdi dir="auto">{shown ? t("Hide") : t("Show")}</bdi>
      </button>
    </>
  );
}
