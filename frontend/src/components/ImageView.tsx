import { useEffect, useState } from 'preact/hooks';
import { useI18n } from '../i18n/context';

// The image from a blob: URL, which the window's policy allows for images.
export function ImageView({ bytes, type }: { bytes: Uint8Array; type: string }) {
  const { t } = useI18n();
  const [src, setSrc] = useState('');
  useEffect(() => {
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
    setSrc(url);
    return () => URL.revokeObjectURL(url);
  }, [bytes, type]);
  if (!src) return null;
  return (
    <img class="tn-image" src={src} alt={t("The body, as an image")} />
  );
}
