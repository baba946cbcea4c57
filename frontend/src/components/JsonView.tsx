import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { useI18n } from '../i18n/context';

// Members drawn at first, and at each "show more", of one object or array:
// a body of one wide level holds tens of thousands, and drawing them all
// froze the window for seconds.
export const JSON_PAGE = 100;

// JSON laid out with one member a line; each object and array folds and
// unfolds from its opening line, with the keyboard too.
export function JsonView({ value }: { value: unknown }) {
  return (
    <div class="tn-json" dir="ltr">
      <Node value={value} last />
    </div>
  );
}

interface NodeProps {
  name?: string;
  value: unknown;
  last: boolean;
}

function Node({ name, value, last }: NodeProps) {
  const comma = last ? '' : ',';
  const key = name !== undefined && (
    <>
      <span class="k">{JSON.stringify(name)}</span>
      {': '}
    </>
  );
  if (value === null || typeof value !== 'object') {
    return (
      <div class="tn-json-line">
        {key}
        <Scalar value={value} />
        {comma}
      </div>
    );
  }
  const array = Array.isArray(value);
  const entries: [string | undefined, unknown][] = array
    ? value.map((v) => [undefined, v])
    : Object.entries(value as Record<string, unknown>);
  const [open, close] = array ? ['[', ']'] : ['{', '}'];
  return <Members keyText={key} entries={entries} open={open} close={close} comma={comma} />;
}

interface MembersProps {
  keyText: ComponentChildren;
  entries: [string | undefined, unknown][];
  open: string;
  close: string;
  comma: string;
}

function Members({ keyText: key, entries, open, close, comma }: MembersProps) {
  const tr = useI18n();
  const [shown, setShown] = useState(JSON_PAGE);
  const left = entries.length - shown;
  if (!entries.length) {
    return (
      <div class="tn-json-line">
        {key}
        {open + close + comma}
      </div>
    );
  }
  return (
    <details open>
      <summary>
        {key}
        {open}
        <span class="tn-fold">{`…${close}${comma}`}</span>
      </summary>
      <div class="tn-json-kids">
        {entries.slice(0, shown).map(([k, v], i) => (
          <Node key={i} name={k} value={v} last={i === entries.length - 1} />
        ))}
        {left > 0 && (
          <div class="tn-json-line">
            <button type="button" class="tn-json-more" onClick={() => setShown(shown + JSON_PAGE)}>
              {tr.f(
                "Show {1} more ({2} left)",
                Math.min(JSON_PAGE, left).toLocaleString(tr.code),
                left.toLocaleString(tr.code),
              )}
            </button>
          </div>
        )}
      </div>
      <div class="tn-json-line">{close + comma}</div>
    </details>
  );
}

function Scalar({ value }: { value: unknown }) {
  const kind = value === null ? 'null' : typeof value;
  return <span class={`v-${kind}`}>{JSON.stringify(value)}</span>;
}
