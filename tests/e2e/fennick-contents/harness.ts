import { mount } from 'svelte';
import '../../../frontend/ui/app.css';
import Harness from './Harness.svelte';

export const harness = mount(Harness, { target: document.getElementById('app')! });
