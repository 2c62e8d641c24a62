(function(){
var d=document;
function $(id){return d.getElementById(id)}
function go(id,hash){var a=$(id);if(a){location.href=a.href+(hash||'');return true}return false}
// Controls that need the script are in the page hidden; shown here when they work.
function shown(b,works){if(b&&works)b.hidden=false;return b&&!b.hidden?b:null}
function quiet(p){if(p&&p.catch)p.catch(function(){})}
var view=$('vc-view'),stage=d.querySelector('.vc-stage'),img=d.querySelector('.vc-stage img'),status=$('vc-status');
function say(t){if(status)status.textContent=t}

// Info panel: beside the photo on wide screens, below it on phones.
var info=$('vc-info'),infoButton=shown($('vc-info-button'),!!info);
function toggleInfo(){if(!infoButton)return;var open=info.hidden;info.hidden=!open;infoButton.setAttribute('aria-expanded',String(open));view.classList.toggle('vc-noinfo',!open);try{sessionStorage.setItem('vc-info',open?'1':'0')}catch(e){}}
if(infoButton){infoButton.addEventListener('click',toggleInfo);try{if(sessionStorage.getItem('vc-info')==='0')toggleInfo()}catch(e){}}

// Slideshow: on to the next page after the interval, with #play so that it goes on there.
var play=shown($('vc-play'),!!$('vc-next')),timer=null;
var seconds=Math.min(60,Math.max(1,parseInt(view&&view.getAttribute('data-slideshow'),10)||4));
function startShow(){if(!play||timer!==null)return;timer=setTimeout(function(){go('vc-next','#play')},seconds*1000);play.setAttribute('aria-pressed','true')}
function stopShow(){if(timer===null)return;clearTimeout(timer);timer=null;play.setAttribute('aria-pressed','false');if(location.hash==='#play')try{history.replaceState(null,'',location.href.split('#')[0])}catch(e){}}
if(play){play.addEventListener('click',function(){if(timer===null)startShow();else stopShow()});if(location.hash==='#play')startShow()}
d.addEventListener('pointerdown',function(e){if(timer!==null&&!(play&&play.contains(e.target)))stopShow()},true);

// Full screen, where the browser has it.
var full=shown($('vc-full'),!!(d.fullscreenEnabled&&d.documentElement.requestFullscreen));
function toggleFull(){if(!full)return;if(d.fullscreenElement)quiet(d.exitFullscreen());else quiet(d.documentElement.requestFullscreen())}
if(full){full.addEventListener('click',toggleFull);d.addEventListener('fullscreenchange',function(){full.setAttribute('aria-pressed',String(!!d.fullscreenElement))})}

// Zoom: a CSS transform on the photo; panned by dragging while zoomed.
var zoom=shown($('vc-zoom'),!!img),scale=1,tx=0,ty=0;
function clamp(v,m){return Math.max(-m,Math.min(m,v))}
function apply(){if(!img)return;if(scale<=1.001){scale=1;tx=0;ty=0}
tx=clamp(tx,stage.clientWidth*(scale-1)/2);ty=clamp(ty,stage.clientHeight*(scale-1)/2);
img.style.transform=scale===1?'':'translate('+tx+'px,'+ty+'px) scale('+scale+')';
stage.classList.toggle('vc-zoomed',scale>1);if(zoom)zoom.setAttribute('aria-pressed',String(scale>1))}
function zoomTo(s){if(!img)return;scale=Math.min(8,Math.max(1,s));apply()}
function zoomToggle(){zoomTo(scale>1?1:2)}
if(img){
if(zoom)zoom.addEventListener('click',zoomToggle);
img.addEventListener('dblclick',function(e){e.preventDefault();zoomToggle()});
stage.addEventListener('wheel',function(e){if(!e.ctrlKey&&scale===1)return;e.preventDefault();zoomTo(scale*(e.deltaY<0?1.25:0.8))},{passive:false});
var drag=null,pointers=0;
img.addEventListener('pointerdown',function(e){pointers++;if(scale===1||pointers>1){drag=null;return}drag={x:e.clientX-tx,y:e.clientY-ty};try{img.setPointerCapture(e.pointerId)}catch(err){}});
img.addEventListener('pointermove',function(e){if(!drag)return;tx=e.clientX-drag.x;ty=e.clientY-drag.y;apply()});
['pointerup','pointercancel'].forEach(function(t){img.addEventListener(t,function(){pointers=Math.max(0,pointers-1);drag=null})});
img.addEventListener('dragstart',function(e){e.preventDefault()});
// Pinch and double tap.
var pinch=null,lastTap=0,tap=null;
stage.addEventListener('touchstart',function(e){var a=e.touches[0],b=e.touches[1];tap=e.touches.length===1?{x:a.clientX,y:a.clientY}:null;if(b)pinch={d:Math.hypot(a.clientX-b.clientX,a.clientY-b.clientY)||1,s:scale}},{passive:true});
stage.addEventListener('touchmove',function(e){if(pinch&&e.touches.length===2){var a=e.touches[0],b=e.touches[1];e.preventDefault();zoomTo(pinch.s*Math.hypot(a.clientX-b.clientX,a.clientY-b.clientY)/pinch.d)}},{passive:false});
stage.addEventListener('touchend',function(e){if(pinch){if(e.touches.length<2)pinch=null;return}var c=e.changedTouches[0];if(e.touches.length||!tap||!c||Math.abs(c.clientX-tap.x)>10||Math.abs(c.clientY-tap.y)>10){lastTap=0;return}var now=Date.now();if(now-lastTap<300){lastTap=0;e.preventDefault();zoomToggle()}else lastTap=now},{passive:false});
}

// Copy link, where the Clipboard API is.
var copy=shown($('vc-copy'),!!(navigator.clipboard&&navigator.clipboard.writeText));
if(copy)copy.addEventListener('click',function(){navigator.clipboard.writeText(location.href.split('#')[0]).then(function(){say('Link copied')},function(){say('The link could not be copied')})});

// Keys: arrows, Escape, i, f, Space, + - 0.
d.addEventListener('keydown',function(e){
if(e.altKey||e.ctrlKey||e.metaKey)return;
var k=e.key,t=e.target;
if(t&&(t.tagName==='BUTTON'||t.tagName==='A')&&(k===' '||k==='Enter'))return;
if(k===' '){if(!play)return;e.preventDefault();if(timer===null)startShow();else stopShow();return}
stopShow();
var done=true;
if(k==='+'||k==='=')zoomTo(scale*1.5);
else if(k==='-')zoomTo(scale/1.5);
else if(k==='0')zoomTo(1);
else if(k==='i'||k==='I')toggleInfo();
else if(k==='f'||k==='F')toggleFull();
else if(e.shiftKey)done=false;
else if(k==='Escape'&&scale>1)zoomTo(1);
else{var id=k==='ArrowLeft'?'vc-prev':k==='ArrowRight'?'vc-next':k==='Escape'?'vc-back':null;done=!!id&&(scale===1||k==='Escape')&&go(id)}
if(done)e.preventDefault()});

// Swipes left and right, unless the photo is zoomed.
var x=null,y=0;
d.addEventListener('touchstart',function(e){if(e.touches.length!==1||scale>1){x=null;return}x=e.touches[0].clientX;y=e.touches[0].clientY},{passive:true});
d.addEventListener('touchend',function(e){if(x===null)return;var t=e.changedTouches[0];var dx=t.clientX-x,dy=t.clientY-y;x=null;if(Math.abs(dx)>50&&Math.abs(dx)>2*Math.abs(dy))go(dx<0?'vc-next':'vc-prev')},{passive:true});

// The photos of the previous and next pages, fetched ahead.
((view&&view.getAttribute('data-prefetch'))||'').split(' ').forEach(function(u){if(u){var i=new Image();i.src=u}});
})();
