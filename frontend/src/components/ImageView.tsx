import { useI18n } from '../i18n/context';

// The image from a data: address: opened on its own, in a tab of its own,
// it has an origin of its own, never the window's.
export function ImageView({ base64, type }: { base64: string; type: string }) {
  const { t } = useI18n();
  return <img class="tn-image" src={`data:${type};base64,${base64}`} alt={t("The body, as an image")} />;
}
