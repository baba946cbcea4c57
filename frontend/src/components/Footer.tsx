import { useI18n } from '../i18n/context';
import { LANGUAGES } from '../i18n/languages';

interface Props {
  docs: string;
  company: string;
  lang: string;
  onLang: (code: string) => void;
}

export function Footer({ docs, company, lang, onLang }: Props) {
  const { t } = useI18n();
  return (
    <footer class="foot">
      <p>{t("Anyone with the link can open your local website.")}</p>
      <div class="foot-row">
        <a href={docs} target="_blank" rel="noreferrer">
          {t("Help")}
        </a>
        <select aria-label={t("Language")} value={lang} onChange={(e) => onLang(e.currentTarget.value)}>
          {LANGUAGES.map((l) => (
            <option key={l.code} value={l.code}>
              {l.name}
            </option>
          ))}
        </select>
        <span class="grow" />
        <span>© {company}</span>
      </div>
    </footer>
  );
}
