import { useMemo } from 'preact/hooks';
import { useI18n } from '../i18n/context';
import { bodyView } from '../logic/bodyView';
import { fromBase64 } from '../logic/bytes';
import { formatSize } from '../logic/size';
import type { Body } from '../types';
import { FormTable } from './FormTable';
import { HexView } from './HexView';
import { ImageView } from './ImageView';
import { JsonView } from './JsonView';

// A kept body shown for what it is; what was not kept is said.
export function BodyView({ body, contentType }: { body: Body; contentType?: string }) {
  const tr = useI18n();
  const { t, f } = tr;
  const bytes = useMemo(() => fromBase64(body.base64), [body.base64]);

  if (body.dropped) {
    return (
      <p class="tn-note muted">
        {f("This body, {1}, was not kept: newer requests needed the room.", formatSize(body.total, tr.code))}
      </p>
    );
  }
  const view = bodyView(contentType, bytes, body.kept >= body.total);
  let shown;
  switch (view.kind) {
    case 'empty':
      shown = body.total === 0 && <p class="tn-note muted">{t("No body")}</p>;
      break;
    case 'json':
      shown = <JsonView value={view.value} />;
      break;
    case 'form':
      shown = <FormTable pairs={view.pairs} />;
      break;
    case 'image':
      shown = <ImageView base64={body.base64} type={view.type} />;
      break;
    case 'text':
      shown = (
        <pre class="tn-text" dir="auto" tabIndex={0}>
          {view.text}
        </pre>
      );
      break;
    case 'bytes':
      shown = <HexView bytes={bytes} total={body.total} />;
      break;
  }
  return (
    <div class="tn-body">
      {shown}
      {body.total > body.kept && (
        <p class="tn-more muted">{f("… {1} more not kept", formatSize(body.total - body.kept, tr.code))}</p>
      )}
    </div>
  );
}
