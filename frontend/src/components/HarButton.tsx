import { useState } from 'preact/hooks';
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
  const [error, setError] = useState('');

  const save = async () => {
    setError('');
    try {
      const har = await api.har(id);
      saveFile(`${name || 'requests'}.har`, JSON.stringify(har, null, 2), 'application/json');
    } catch (e) {
      setError(api.errorText(e));
    }
  };

  return (
    <>
      <button type="button" class="btn sm" disabled={disabled} onClick={save}>
        <DownloadIcon />
        {t("Export HAR")}
      </button>
      {error && (
        <p class="field-err" role="alert" dir="auto">
          {error}
        </p>
      )}
    </>
  );
}
