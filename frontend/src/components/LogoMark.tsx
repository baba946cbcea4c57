import { LOGO } from './logoShape';

export function LogoMark({ class: cls = 'lv-lockup-mark', size }: { class?: string; size?: number }) {
  const { square: sq, glyphs, dot } = LOGO;
  return (
    <svg class={cls} viewBox={`0 0 ${sq.size} ${sq.size}`} width={size} height={size} aria-hidden="true">
      <rect class="lv-sq" width={sq.size} height={sq.size} rx={sq.radius} fill={sq.fill} />
      <g class="lv-gl" fill="#fff">
        {glyphs.map((d) => (
          <path key={d} d={d} />
        ))}
        <circle cx={dot.cx} cy={dot.cy} r={dot.r} />
      </g>
    </svg>
  );
}
