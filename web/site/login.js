// The login form: sends the password and goes to the console when it is right. A console page
// whose session ended (a restart of the console, the session's time up) comes here with
// "?ended" and the form says so; one whose session a new password ended, with "?password".
'use strict';

document.addEventListener('DOMContentLoaded', () => {
  const form = document.getElementById('login');
  const message = document.getElementById('login-message');
  const password = document.getElementById('password');
  const asked = new URLSearchParams(location.search);
  if (asked.has('password') && !message.textContent) {
    message.textContent = 'The password was changed; log in again.';
  } else if (asked.has('ended') && !message.textContent) {
    message.textContent = 'Your session has ended (the console restarted, or it was idle or ' +
        'old): log in again.';
  }
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    message.textContent = 'Checking...';
    let response;
    try {
      response = await fetch('/login', {
        method: 'POST',
        body: new URLSearchParams({password: password.value}),
        credentials: 'same-origin',
      });
    } catch (error) {
      message.textContent = 'The console cannot be reached.';
      return;
    }
    password.value = '';
    if (response.ok) {
      location.assign('/');
    } else if (response.status === 429) {
      message.textContent = 'Too many wrong passwords: wait a minute and try again.';
    } else if (response.status === 401) {
      message.textContent = 'Wrong password.';
    } else {
      message.textContent = 'The console refused the login (' + response.status + ').';
    }
  });
});
