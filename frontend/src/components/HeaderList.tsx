import { useI18n } from '../i18n/context';
import type { Change, HeaderRow } from '../logic/headers';
import { MaskedValue } from './MaskedValue';

interface Props {
  label: string;
  line: string;
  lineChanged?: boolean;
  rows: readonly HeaderRow[];
}

export function HeaderList({ label, line, lineChanged = false, rows }: Props) {
  return (
    <div class="tn-head">
      <h5>{label}</h5>
      <ul dir="ltr">
        <li class={lineChanged ? 'tn-line changed' : 'tn-line'}>
          <span class="tn-hval">{line}</span>
          {lineChanged && <ChangeMark change="changed" />}
        </li>
        {rows.map((r, i) => (
          <li key={i} class={r.change}>
            <span class="tn-hname">{r.name}:</span> <MaskedValue name={r.name} value={r.value} />
            {r.change !== 'same' && <ChangeMark change={r.change} />}
          </li>
        ))}
      </ul>
    </div>
  );
}

function ChangeMark({ change }: { change: Exclude<Change, 'same'> }) {
  const { t } = useI18n();
  const text = { added: t("added"), removed: t("removed"), changed: t("changed") }[change];
  return (
    <>
      {' '}
      <bdi class={`tn-change ${change}`} dir="auto">
        {text}
      </bdi>
    </>
  );
}
