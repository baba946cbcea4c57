import { useI18n } from '../i18n/context';

export function FormTable({ pairs }: { pairs: readonly [string, string][] }) {
  const { t } = useI18n();
  return (
    <table class="tn-form">
      <thead>
        <tr>
          <th>{t("Name")}</th>
          <th>{t("Value")}</th>
        </tr>
      </thead>
      <tbody dir="ltr">
        {pairs.map(([name, value], i) => (
          <tr key={i}>
            <td>{name}</td>
            <td>{value}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
