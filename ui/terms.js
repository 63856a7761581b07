"use strict";
// The terms of use the terms screen shows. Raising the version asks every user to accept again.
// Plain text: paragraphs are separated by blank lines, and the page keeps the line breaks.

var MURM_TERMS = {
  version: "1.0",

  en: `Murmelo Terms of Use
Version 1.0

1. What Murmelo is
Murmelo is a dictation app provided by Quorvane. While you hold or press your shortcut, it records your microphone, has the speech turned into text and types that text into the app you are working in. It can also tidy up the text, translate it, rewrite selected text on your command and take notes of meetings. By ticking the box below you agree to these terms. If you do not agree, do not use Murmelo.

2. Your account
You need a Quorvane account. Keep your account and your computer safe: anyone who can use your signed-in computer can dictate with your account. You can sign out in Settings at any time.

3. What is sent over the internet
Murmelo works only with an internet connection. While you dictate, the sound from your microphone is sent, encrypted, to the Quorvane service and to the speech recognition provider it works with, which turn it into text. In the Notetaker, the sound your computer plays is sent as well. When you use AI cleanup, translation, rewriting or meeting summaries, the text, the name of the app you are typing in and the words of your personal dictionary are sent to the Quorvane service to be processed. These services use your audio and text to give you the result, not to advertise to you. How Quorvane handles personal data is described in its Privacy Policy.

4. What stays on your computer
Your history of dictations and meeting notes, your dictionary, snippets, scratchpad and settings are kept only on this computer, for as long as you keep them. If "Keep recordings" is on, the sound of each dictation is kept for 30 days; recordings that could not be transcribed are kept until you delete them, so nothing you said is lost. If "Keep history" is off, new dictations are not stored. You can delete single entries or the whole history at any time. Recordings made without internet stay on your computer and are sent for transcription when the connection is back.

5. Your responsibilities
Use Murmelo only for lawful purposes. Before you record a meeting or a call, tell the other participants, and get their consent where the law requires it. Do not dictate into places where a mistake could cause harm without reading the text first: speech recognition and AI editing can get words wrong, and you are responsible for the text you send or publish. Do not try to misuse, overload or break into the service.

6. No warranty
Murmelo is provided "as is" and "as available". We work to keep it accurate and running, but we do not promise that it will be free of errors or interruptions, or that it will suit a particular purpose. As far as the law allows, Quorvane is not liable for indirect losses, lost data or lost profits that come from using Murmelo or from not being able to use it. Nothing in these terms limits rights that the law gives you and that cannot be waived.

7. Changes
We may change these terms. When we do, the new version is shown when you next open Murmelo, and you can go on using it only after accepting it. If you do not accept, you may stop using Murmelo and delete your data from this computer.

8. Ending
You may stop using Murmelo at any time: sign out and uninstall it. We may suspend or close an account that breaks these terms.

9. Contact
Questions about these terms or about your data: write to us through the help page at quorvane.example/murmelo/help.`,

  bg: `Условия за ползване на Murmelo
Версия 1.0

1. Какво е Murmelo
Murmelo е приложение за диктовка, предоставено от Quorvane. Докато задържате или натискате клавишната си комбинация, то записва микрофона ви, превръща речта в текст и въвежда този текст в приложението, в което работите. Може също да изчисти текста, да го преведе, да преработи маркиран текст по ваша команда и да води бележки от срещи. Като отметнете полето по-долу, вие приемате тези условия. Ако не сте съгласни с тях, не използвайте Murmelo.

2. Вашият профил
Необходим ви е профил в Quorvane. Пазете профила и компютъра си: всеки, който може да използва компютъра ви, докато сте влезли, може да диктува с вашия профил. Можете да излезете от профила си в „Настройки“ по всяко време.

3. Какво се изпраща по интернет
Murmelo работи само с връзка с интернет. Докато диктувате, звукът от микрофона ви се изпраща криптиран към услугата на Quorvane и към доставчика на разпознаване на реч, с когото тя работи, и те го превръщат в текст. В „Бележки от срещи“ се изпраща и звукът, който компютърът ви възпроизвежда. Когато използвате изчистване с ИИ, превод, преработване на текст или обобщения на срещи, текстът, името на приложението, в което пишете, и думите от личния ви речник се изпращат към услугата на Quorvane за обработка. Тези услуги използват звука и текста ви, за да ви дадат резултата, а не за да ви показват реклами. Как Quorvane обработва лични данни е описано в нейната Политика за поверителност.

4. Какво остава на компютъра ви
Историята на диктовките и бележките от срещи, речникът, шаблоните, бележникът и настройките ви се пазят само на този компютър, докато вие ги пазите. Ако „Запазване на записите“ е включено, звукът на всяка диктовка се пази 30 дни; записите, които не са могли да бъдат преобразувани в текст, се пазят, докато не ги изтриете, за да не се изгуби нищо от казаното. Ако „Запазване на историята“ е изключено, новите диктовки не се съхраняват. Можете да изтриете отделни записи или цялата история по всяко време. Записите, направени без интернет, остават на компютъра ви и се изпращат за преобразуване в текст, когато връзката се възстанови.

5. Вашите задължения
Използвайте Murmelo само за законни цели. Преди да запишете среща или разговор, уведомете другите участници и поискайте съгласието им, когато законът го изисква. Не диктувайте на места, където грешка може да причини вреда, без първо да прочетете текста: разпознаването на реч и редактирането с ИИ могат да сгрешат думи, а вие отговаряте за текста, който изпращате или публикувате. Не се опитвайте да злоупотребявате с услугата, да я претоварвате или да проникнете в нея.

6. Без гаранция
Murmelo се предоставя „както е“ и „както е налично“. Полагаме усилия то да бъде точно и да работи, но не обещаваме, че ще бъде без грешки или прекъсвания, нито че ще е подходящо за определена цел. Доколкото законът позволява, Quorvane не носи отговорност за косвени вреди, загубени данни или пропуснати ползи, произтичащи от използването на Murmelo или от невъзможността то да бъде използвано. Нищо в тези условия не ограничава права, които законът ви дава и от които не можете да се откажете.

7. Промени
Можем да променяме тези условия. Когато го направим, новата версия се показва при следващото отваряне на Murmelo и можете да продължите да го използвате само след като я приемете. Ако не я приемете, можете да спрете да използвате Murmelo и да изтриете данните си от този компютър.

8. Прекратяване
Можете да спрете да използвате Murmelo по всяко време: излезте от профила си и го деинсталирайте. Можем да спрем временно или да закрием профил, който нарушава тези условия.

9. Контакт
Въпроси за тези условия или за данните ви: пишете ни чрез страницата за помощ на адрес quorvane.example/murmelo/help.`,
};
