import * as api from '../api';
import { useI18n } from '../i18n/context';
import { saveFile } from '../logic/saveFile';
import { DownloadIcon } from './icons';

interface Props {
  id: string;
  name: string;
  disabled: boolean;
}

// The share's kept requests as an HTTP Archive file, named after its link.
export function HarButton({ id, name, disabled }: Props) {
  const { t } = useI18n();
  const save = () => saveFile(api.harAddress(id), `${name || 'requests'}.har`);
  return (
    <button type="button" class="btn sm" disabled={disabled} onClick={save}>
      <DownloadIcon />
      {t("Export HAR")}
    </button>
  );
}
