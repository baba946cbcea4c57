import { useRef, useState } from 'preact/hooks';
import { useExchanges } from '../hooks/useExchanges';
import type { LogView } from '../logic/requestLog';
import type { Entry, ShareView } from '../types';
import { ExchangeDetail } from './ExchangeDetail';
import { HarButton } from './HarButton';
import { RequestTable } from './RequestTable';

interface Props {
  view: ShareView;
  log: LogView;
  onCopy: (text: string) => void;
}

// A share's requests, and the one opened from them in full beside or below.
export function RequestPanel({ view, log, onCopy }: Props) {
  const [open, setOpen] = useState<Entry | null>(null);
  const marks = useExchanges(view.id, log.highest);
  // A row shows once the listing speaks for it, so that it never shows a
  // mark that a moment later changes.
  const listed = log.entries.filter((e) => e.seq <= marks.known);
  const panel = useRef<HTMLDivElement>(null);

  // Back to the row it was opened from, while that row is still listed.
  const close = () => {
    const seq = open?.seq;
    setOpen(null);
    panel.current?.querySelector<HTMLElement>(`tr[data-seq="${seq}"] button`)?.focus();
  };

  return (
    <div class="tn-inspect" ref={panel}>
      <div class="tn-inspect-bar">
        <HarButton id={view.id} name={view.name} disabled={!log.entries.length} />
      </div>
      <div class={open ? 'tn-inspect-body split' : 'tn-inspect-body'}>
        <RequestTable entries={listed} marks={marks} open={open?.seq ?? null} onOpen={setOpen} />
        {open && <ExchangeDetail key={open.seq} id={view.id} entry={open} url={view.url} onClose={close} onCopy={onCopy} />}
      </div>
    </div>
  );
}
