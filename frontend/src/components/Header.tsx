import { LogoMark } from './LogoMark';

export function Header({ version }: { version: string }) {
  return (
    <header class="top">
      <LogoMark class="mark" size={26} />
      <span class="word">
        <b>LV</b> Tunnel
      </span>
      <span class="grow" />
      <span class="version" dir="ltr">
        {version}
      </span>
    </header>
  );
}
