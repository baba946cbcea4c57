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
        {entries.map(([k, v], i) => (
          <Node key={i} name={k} value={v} last={i === entries.length - 1} />
        ))}
      </div>
      <div class="tn-json-line">{close + comma}</div>
    </details>
  );
}

function Scalar({ value }: { value: unknown }) {
  const kind = value === null ? 'null' : typeof value;
  return <span class={`v-${kind}`}>{JSON.stringify(value)}</span>;
}
