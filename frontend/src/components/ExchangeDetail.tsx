import { useEffect, useId, useRef } from 'preact/hooks';
import { useExchange } from '../hooks/useExchange';
import { useI18n } from '../i18n/context';
import type { Entry } from '../types';
import { ExchangeView } from './ExchangeView';
import { CloseIcon } from './icons';

interface Props {
  id: string;
  entry: Entry;
  url: string;
  onClose: () => void;
  onCopy: (text: string) => void;
}

// One request in full. It takes the focus when it opens, so that a screen
// reader reads it next; Escape closes it.
export function ExchangeDetail({ id, entry, url, onClose, onCopy }: Props) {
  const { t } = useI18n();
  const { exchange, error, gone } = useExchange(id, entry.seq);
  const title = useId();
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    heading.current?.focus();
    heading.current?.scrollIntoView({ block: 'nearest' });
  }, []);

  return (
    <section
      class="tn-detail"
      aria-labelledby={title}
      onKeyDown={(e) => {
        if (e.key !== 'Escape' || e.defaultPrevented) return;
        e.preventDefault();
        onClose();
      }}
    >
      <div class="tn-detail-head">
        <h3 id={title} ref={heading} tabIndex={-1}>
          <bdi dir="ltr">
            <span class="tn-method">{entry.method}</span> {exchange?.target ?? entry.path}
          </bdi>
        </h3>
        <button type="button" class="btn sm tn-close" aria-label={t("Close")} title={t("Close")} onClick={onClose}>
          <CloseIcon />
        </button>
      </div>
      {exchange ? (
        <ExchangeView id={id} exchange={exchange} url={url} onCopy={onCopy} />
      ) : error ? (
        <p class="field-err" role="alert" dir={gone ? undefined : 'auto'}>
          {gone ? t("This request is no longer kept.") : error}
        </p>
      ) : (
        <p class="muted">{t("Loading…")}</p>
      )}
    </section>
  );
}
