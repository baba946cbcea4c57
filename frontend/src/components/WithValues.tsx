import { valueSpans } from '../logic/valueSpans';

// A sentence whose filled-in values (domains, links, addresses) stay left
// to right, also inside right-to-left text; unbroken unless wrap is set.
export function WithValues({ text, values, wrap = false }: { text: string; values: string[]; wrap?: boolean }) {
  return (
    <>
      {valueSpans(text, values).map((s, i) =>
        s.value ? (
          <bdi key={i} dir="ltr" class={wrap ? undefined : 'value'}>
            {s.text}
          </bdi>
        ) : (
          s.text
        ),
      )}
    </>
  );
}
