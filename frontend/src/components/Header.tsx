import { LogoMark } from './LogoMark';

export function Header({ version }: { version: string }) {
  return (
    <header class="top">
      <LogoMark class="mark" size={26} />
      <h1 class="word">
        <b>LV</b> Tunnel
      </h1>
      <span class="grow" />
      <span class="version" dir="ltr">
        {version}
      </span>
    </header>
  );
}
