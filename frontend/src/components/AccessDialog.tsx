import { useEffect } from 'preact/hooks';
import { useI18n } from '../i18n/context';
import { shortAddress } from '../logic/address';
import type { AccessDraft, FieldErrors } from '../logic/shareDraft';
import { AccessFields } from './AccessFields';
import { DialogFooter } from './DialogFooter';
import { Modal } from './Modal';

interface Props {
  id: string;
  access: AccessDraft;
  errors: FieldErrors;
  busy: boolean;
  onChange: (access: AccessDraft) => void;
  onCancel: () => void;
  onSubmit: () => void;
}

// Changes who may open a live link without stopping it.
export function AccessDialog({ id, access, errors, busy, onChange, onCancel, onSubmit }: Props) {
  const { t, f } = useI18n();
  useEffect(() => document.getElementById(access.keepPassword ? 'accessAllow' : 'accessPassword')?.focus(), []);

  return (
    <Modal labelledBy="accessTitle" class="share" onSubmit={onSubmit}>
      <h2 id="accessTitle">{f("Who can open {1}", shortAddress(id))}</h2>
      <AccessFields access={access} errors={errors} onChange={onChange} />
      <DialogFooter error={errors['']} busy={busy} submit={t("Save")} onCancel={onCancel} />
    </Modal>
  );
}
