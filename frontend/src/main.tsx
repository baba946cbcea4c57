import { render } from 'preact';
import { App } from './App';
import './styles/fonts.css';
import './styles/tokens.css';
import './styles/base.css';
import './styles/app.css';
import './styles/dialogs.css';
import './styles/inspector.css';

render(<App />, document.getElementById('root')!);
