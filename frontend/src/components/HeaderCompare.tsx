import { useI18n } from '../i18n/context';
import { diffHeaders, type HeaderRow } from '../logic/headers';
import type { Head } from '../types';
import { HeaderList } from './HeaderList';

interface Props {
  before: Head | null;
  after: Head | null;
  beforeLabel: string;
  afterLabel: string;
  // Why there is no head before, or after.
  missingBefore?: string;
  missing?: string;
}

const plain = (head: Head): HeaderRow[] => head.fields.map(([name, value]) => ({ name, value, change: 'same' }));

// A head as one side of the relay saw it, then as the other side did, with
// what the relay changed on the way marked.
export function HeaderCompare({ before, after, beforeLabel, afterLabel, missingBefore, missing }: Props) {
  const { t } = useI18n();
  return (
    <div class="tn-compare">
      {before ? (
        <HeaderList label={beforeLabel} line={before.line} rows={plain(before)} />
      ) : (
        missingBefore && <p class="tn-note muted">{missingBefore}</p>
      )}
      {after ? (
        <HeaderList
          label={afterLabel}
          line={after.line}
          lineChanged={!!before && before.line !== after.line}
          rows={before ? diffHeaders(before.fields, after.fields) : plain(after)}
        />
      ) : (
        <p class="tn-note muted">{missing ?? t("No answer came.")}</p>
      )}
    </div>
  );
}
