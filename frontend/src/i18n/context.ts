import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import { Translator } from './translator';

export const I18n = createContext(new Translator('en'));

export const useI18n = () => useContext(I18n);
