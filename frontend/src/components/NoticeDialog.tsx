import { useEffect, useRef } from 'preact/hooks';
import { useI18n } from '../i18n/context';
import { Modal } from './Modal';

export function NoticeDialog({ onAccept }: { onAccept: () => void }) {
  const { t } = useI18n();
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => button.current?.focus(), []);

  return (
    <Modal labelledBy="notice-title" class="notice">
      <h2 id="notice-title">{t("Before you share")}</h2>
      <p>
        <strong>
          {t("Anyone with the link can open your local website while DO Devovu runs. Share it only with people you trust.")}
        </strong>
      </p>
      <ul>
        <li>{t("Nothing on your computer is opened to the internet: DO Devovu connects out to the tunnel server, which serves the link over HTTPS.")}</li>
        <li>{t("Each address gets its own link, the same every time. Stop sharing, or closing DO Devovu, ends it.")}</li>
        <li>{t("phpMyAdmin and server pages stay private.")}</li>
      </ul>
      <button type="button" class="btn primary wide" ref={button} onClick={onAccept}>
        {t("I understand")}
      </button>
    </Modal>
  );
}
