import { useI18n } from '../i18n/context';
import { hexDump } from '../logic/bytes';
import { formatSize } from '../logic/size';

const SHOWN = 1024;

// Bytes that are no text: their size, and the first of them.
export function HexView({ bytes, total }: { bytes: Uint8Array; total: number }) {
  const tr = useI18n();
  return (
    <>
      <p class="tn-note muted">{tr.f("Binary data, {1} in all. Its first bytes:", formatSize(total, tr.code))}</p>
      <pre class="tn-hex" dir="ltr" tabIndex={0}>
        {hexDump(bytes, SHOWN).join('\n')}
      </pre>
    </>
  );
}
